/*
 * Reports a program error in a modal message box on a visible desktop while the loop runs;
 * otherwise hands it to whichever of the pane and event-log sinks are set.
 */
#include "ui/win32/program_errors.h"

#include "app/form_texts.h"

namespace tikla::ui::win32 {

bool InteractiveDesktop() {
  const HWINSTA station = GetProcessWindowStation();
  USEROBJECTFLAGS flags{};
  // A window station that cannot be queried counts as not interactive.
  if (!station || !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr)) {
    return false;
  }
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

void ProgramErrors::report(const std::string& message) {
  if (interactive_ && !loop_.quitRequested()) {
    MessageBoxW(owner_, tikla::win32::widenAnsi(message).c_str(),
                tikla::win32::widenAnsi(texts::kApplicationTitle).c_str(), MB_OK | MB_ICONERROR);
    return;
  }
  if (toPane) toPane(PaneLine(message));
  if (toEventLog) toEventLog(message);
}

}  // namespace tikla::ui::win32
