#pragma once

// The texts the main window shows, in one place for every front-end and for the help text.
namespace tikla::texts {

inline constexpr const char* kApplicationTitle = "Tikla";
inline constexpr const char* kWindowCaption = "Brannholm  Tikla  version 3.41";
inline constexpr const char* kMemoHint = "Right click for help";

inline constexpr const char* kLocationLabel = "Location";
inline constexpr const char* kServerLabel = "Server";
inline constexpr const char* kIntervalLabel = "Interval";
inline constexpr const char* kCorrectionLabel = "Min. correction";
inline constexpr const char* kMaxCorrectionLabel = "Max. correction";
inline constexpr const char* kMaxStratumLabel = "Max. stratum";

inline constexpr const char* kTimeRequest = "Time Request";
inline constexpr const char* kMinimized = "Minimized at start";
inline constexpr const char* kBrhm = "Only accept  Server=BRH*";
inline constexpr const char* kMd5 = "Authentication";
inline constexpr const char* kDst = "DST";
inline constexpr const char* kEventLog = "Event Log";

inline constexpr const char* kClear = "Clear";
inline constexpr const char* kSaveToFile = "Save to file";
inline constexpr const char* kShowAllData = "Show All data";
inline constexpr const char* kHugeBuffer = "Huge buffer";
inline constexpr const char* kHelp = "Help";

// The notification-area icon's menu.
inline constexpr const char* kRestore = "Restore";
inline constexpr const char* kExit = "Exit";

// The maker's web site, and the user manual in the program's folder.
inline constexpr const char* kMakerWebAddress = "www.brannholm.example";
inline constexpr const char* kManual = "Manual";
inline constexpr const char* kManualFile = "4830en.pdf";

// Hints of the controls.
inline constexpr const char* kLocationHint = "Symbolic name. Tikla will scan checked locations.";
inline constexpr const char* kServerHint = "IP or URL";
inline constexpr const char* kEditHint = "Edit selected Server";
inline constexpr const char* kIntervalHint = "Interval in seconds between time requests";
inline constexpr const char* kCorrectionHint = "Min. correction in seconds. 0 = never set time. ";
inline constexpr const char* kMaxCorrectionHint = "Max. correction in seconds. 0 - accept all";
inline constexpr const char* kMaxStratumHint = "Max. stratum: 16 - accept all";
inline constexpr const char* kDstHint = "Use DLS infomation in the message";
inline constexpr const char* kEventLogHint = "Write to Event Log";

// The panels.
inline constexpr const char* kServersPanel = "NTP Servers";
inline constexpr const char* kEditPanel = " Edit ";

// The list's entry until a settings file with servers is loaded.
inline constexpr const char* kDefaultLocation = "Brannholms time server";
inline constexpr const char* kDefaultServer = "pool.ntp.org";

// The reference identifier of the maker's own servers.
inline constexpr const char* kBrhmReference = "BRHM";

}  // namespace tikla::texts
