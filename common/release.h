#pragma once

#include "common/date_time.h"

namespace tikla {

// The day this build was released (UTC). A time server that would put the clock before it is
// wrong, whatever the operator's limits allow: the program did not exist then.
inline constexpr DateTime kReleaseDate{2026, 12, 1, 0, 0, 0, 0};

}  // namespace tikla
