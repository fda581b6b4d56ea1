#pragma once

#include <cstdint>

namespace tikla {

// The 32-bit value whose most significant byte is p[0] (network order).
uint32_t ReadBigEndian32(const uint8_t* p);
void WriteBigEndian32(uint32_t value, uint8_t* p);

}  // namespace tikla
