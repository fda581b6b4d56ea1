#pragma once

#include "tikla_version.h"

// The texts the window's logic writes as well as shows: the caption (in the log and the tray's
// tooltip), the labels the help text names, the list's first row. The rest of the form's captions
// and hints are in its design table (app/form_design.h).
namespace tikla::texts {

inline constexpr const char* kApplicationTitle = "Tikla";
// The version comes from the project's version in CMake (tikla_version.h is generated).
inline constexpr const char* kWindowCaption = "Brannholm  Tikla  version " TIKLA_VERSION_TEXT;
inline constexpr const char* kMemoHint = "Right click for help";

inline constexpr const char* kIntervalLabel = "Interval";
inline constexpr const char* kCorrectionLabel = "Min. correction";
inline constexpr const char* kMaxCorrectionLabel = "Max. correction";

// The maker's web site, and the user manual in the program's folder.
inline constexpr const char* kMakerWebAddress = "www.brannholm.example";
inline constexpr const char* kManualFile = "4830en.pdf";

// The list's entry until a settings file with servers is loaded.
inline constexpr const char* kDefaultLocation = "Brannholms time server";
inline constexpr const char* kDefaultServer = "pool.ntp.org";

// The reference identifier of the maker's own servers.
inline constexpr const char* kBrhmReference = "BRHM";

}  // namespace tikla::texts
