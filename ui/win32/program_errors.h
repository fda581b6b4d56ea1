#pragma once

#include <functional>
#include <string>

#include "platform/event_loop.h"
#include "platform/win32/win32_support.h"

namespace tikla::ui::win32 {

// Whether this process can show a window someone sees: its window station is the visible one. A
// service's, or any other that is not, is not; neither is one that cannot be asked.
bool InteractiveDesktop();

// Where the Windows program's errors go when they reach the loop's boundary. On an interactive
// desktop, while the program is not closing, a message box owned by the window; otherwise the log
// pane and the event log only, since a box nobody can see, or one opened while the program closes,
// would hold the program. A box that is open never holds it either: the loop's quit (closing the
// window, "Exit" in the tray menu) ends it.
class ProgramErrors {
 public:
  ProgramErrors(EventLoop& loop, HWND owner, bool interactive)
      : loop_(loop), owner_(owner), interactive_(interactive) {}

  void report(const std::string& message);

  // The pane line and the event of an error shown without a box.
  std::function<void(const std::string& line)> toPane;
  std::function<void(const std::string& message)> toEventLog;

  // The pane line of an error shown without a box.
  static std::string PaneLine(const std::string& message) { return "Error: " + message; }

 private:
  EventLoop& loop_;
  HWND owner_;
  bool interactive_;
};

}  // namespace tikla::ui::win32
