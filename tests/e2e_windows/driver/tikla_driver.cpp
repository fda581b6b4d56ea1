// Drives a running tikla.exe from outside, as an operator would: it finds the main window by its
// caption, reads the log pane, presses buttons, ticks a location, chooses items of the log pane's
// context menu and of the tray icon's menu, minimises, restores and closes the window.
// One command per run; exit status 0 when it did (or found) what was asked, 1 otherwise, with
// the reason on standard error. Texts are UTF-8.
//   tikla_driver wait-window SECONDS        the main window exists and is shown
//   tikla_driver wait-gone SECONDS          no main window is left
//   tikla_driver count                      prints how many main windows exist
//   tikla_driver log                        prints the log pane's text
//   tikla_driver wait-log SECONDS TEXT [N]  the pane holds TEXT at least N times (1)
//   tikla_driver click CAPTION              presses the button or check box of that caption
//   tikla_driver checked CAPTION            prints 1 when that check box is checked, else 0
//   tikla_driver tick ROW                   clicks the check box of row ROW of the locations
//   tikla_driver menu ITEM                  right-clicks the log pane and chooses ITEM
//   tikla_driver save-as NAME               "Save to file" in that menu, NAME typed into the
//                                           save dialog and confirmed
//   tikla_driver minimize                   the title bar's minimise button
//   tikla_driver rect                       prints the window's frame: "WIDTHxHEIGHT+LEFT+TOP"
//   tikla_driver client-rect                the same for its client area, on the screen (what a
//                                           picture shows where no window manager draws frames)
//   tikla_driver state                      prints "window=shown|minimized|hidden tray=0|1"
//   tikla_driver wait-state SECONDS STATE   until `state` prints STATE (or one of "A;B")
//   tikla_driver tray-click                 left click on the tray icon
//   tikla_driver tray-menu ITEM             right click on the tray icon and choose ITEM
//   tikla_driver wait-history SECONDS       the history window exists and is shown
//   tikla_driver close                      the title bar's close button
//   tikla_driver wm-close                   WM_CLOSE to the window, as another program may send
//                                           it (the title bar is disabled while a box is open)
//   tikla_driver wait-box SECONDS TEXT      a message box of the program shows TEXT
//   tikla_driver end-session                the session ends, as the system tells every
//                                           top-level window of the program
//   tikla_driver type FIELD TEXT            the text of a number field (Interval, Min. correction,
//                                           Max. correction, Max. stratum) becomes TEXT
//   tikla_driver leave FIELD                the field loses the focus
//   tikla_driver text FIELD                 prints the field's text
//   tikla_driver boxes                      prints how many dialog boxes of the program are shown

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/win32/win32_support.h"
#include "ui/win32/control_ids.h"

namespace {

using tikla::win32::narrow;
using tikla::win32::widen;

constexpr std::wstring_view kCaption = L"Brannholm  Tikla  version 3.41";
// The selectable items of the two menus, top down (separators are skipped by the arrow keys).
const std::vector<std::wstring> kLogMenu = {L"Clear",       L"Save to file", L"Show All data",
                                            L"Huge buffer", L"History...",   L"Next sync",
                                            L"Help"};
const std::vector<std::wstring> kTrayMenu = {L"Time Request", L"History...", L"Restore", L"Exit"};

struct Failure {
  std::string reason;
};

[[noreturn]] void Fail(std::string reason) {
  throw Failure{std::move(reason)};
}

// Sends a message to the program's window and waits up to 5 s for the answer: a program that
// hangs fails the test instead of holding the driver.
LRESULT Ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  if (SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, 5000, &result) == 0) {
    Fail("the program did not answer within 5 s (message " + std::to_string(message) + ")");
  }
  return static_cast<LRESULT>(result);
}

std::wstring WindowText(HWND window) {
  const auto length = Ask(window, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const auto copied = Ask(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(copied));
  return text;
}

// A window's caption as the system holds it: no message to a possibly busy other process.
std::wstring Caption(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return text;
}

std::wstring ClassName(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

// A caption as the operator reads it: the accelerator marks taken out.
std::wstring Plain(std::wstring text) {
  std::erase(text, L'&');
  return text;
}

std::vector<HWND> TopLevelWindows() {
  std::vector<HWND> windows;
  EnumWindows(
      [](HWND w, LPARAM list) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  return windows;
}

std::vector<HWND> Descendants(HWND parent) {
  std::vector<HWND> windows;
  EnumChildWindows(
      parent,
      [](HWND w, LPARAM list) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  return windows;
}

std::vector<HWND> MainWindows() {
  std::vector<HWND> found;
  for (HWND w : TopLevelWindows()) {
    if (Caption(w) == kCaption) found.push_back(w);
  }
  return found;
}

// Polls `done` every 50 ms for up to `seconds`.
bool Within(double seconds, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

HWND MainWindow() {
  const std::vector<HWND> windows = MainWindows();
  if (windows.empty()) Fail("no window captioned \"" + narrow(kCaption) + "\"");
  return windows.front();
}

HWND LogPane(HWND main) {
  for (HWND w : Descendants(main)) {
    if (_wcsicmp(ClassName(w).c_str(), L"Edit") == 0 &&
        (GetWindowLongW(w, GWL_STYLE) & ES_MULTILINE) != 0) {
      return w;
    }
  }
  Fail("the main window has no multi-line edit (the log pane)");
}

HWND ButtonCaptioned(HWND main, std::wstring_view caption) {
  for (HWND w : Descendants(main)) {
    if (_wcsicmp(ClassName(w).c_str(), L"Button") == 0 && Plain(Caption(w)) == caption) {
      return w;
    }
  }
  Fail("no button or check box captioned \"" + narrow(caption) + "\"");
}

// The location list is the leftmost list box of the window.
HWND LocationList(HWND main) {
  HWND found = nullptr;
  LONG left = 0;
  for (HWND w : Descendants(main)) {
    if (_wcsicmp(ClassName(w).c_str(), L"ListBox") != 0) continue;
    RECT r{};
    GetWindowRect(w, &r);
    if (found == nullptr || r.left < left) {
      found = w;
      left = r.left;
    }
  }
  if (found == nullptr) Fail("the main window has no list box (the locations)");
  return found;
}

void PostClick(HWND window, UINT down, UINT up, WPARAM buttons, int x, int y) {
  const LPARAM at = MAKELPARAM(x, y);
  PostMessageW(window, WM_MOUSEMOVE, 0, at);
  PostMessageW(window, down, buttons, at);
  PostMessageW(window, up, 0, at);
}

// The tray icons Wine shows: one small window each, in its stand-alone tray window (X11 driver)
// or in the taskbar of a virtual desktop (explorer).
std::vector<HWND> TrayIcons() {
  std::vector<HWND> icons;
  auto consider = [&icons](HWND w) {
    const std::wstring name = ClassName(w);
    if ((name == L"__winex11_tray_icon" || name == L"__wine_tray_icon") && IsWindowVisible(w)) {
      icons.push_back(w);
    }
  };
  for (HWND top : TopLevelWindows()) {
    consider(top);
    for (HWND child : Descendants(top)) consider(child);
  }
  return icons;
}

HWND TrayIcon() {
  const std::vector<HWND> icons = TrayIcons();
  if (icons.empty()) Fail("no tray icon is shown");
  return icons.front();
}

// Waits for the pop-up menu that `open` makes the program show, then chooses `item` with the
// arrow keys and Enter, as an operator can.
void ChooseFromMenu(const std::function<void()>& open, const std::vector<std::wstring>& items,
                    std::wstring_view item) {
  const auto position =
      std::find_if(items.begin(), items.end(), [&](const std::wstring& i) { return i == item; });
  if (position == items.end()) Fail("no menu item \"" + narrow(item) + "\"");
  open();
  HWND menu = nullptr;
  const bool shown = Within(5, [&menu] {
    for (HWND w : TopLevelWindows()) {
      if (ClassName(w) == L"#32768" && IsWindowVisible(w)) {
        menu = w;
        return true;
      }
    }
    return false;
  });
  if (!shown) Fail("no menu opened");
  for (auto i = items.begin(); i <= position; ++i) {
    PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(menu, WM_KEYUP, VK_DOWN, 0);
  }
  PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
  PostMessageW(menu, WM_KEYUP, VK_RETURN, 0);
  if (!Within(5, [menu] { return !IsWindow(menu) || !IsWindowVisible(menu); })) {
    Fail("the menu stayed open");
  }
}

// Right-clicks the log pane and chooses `item` from its menu.
void ChooseFromLogMenu(HWND main, std::wstring_view item) {
  HWND pane = LogPane(main);
  ChooseFromMenu(
      [pane] {
        RECT r{};
        GetClientRect(pane, &r);
        PostClick(pane, WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON, r.right / 2, r.bottom / 2);
      },
      kLogMenu, item);
}

// The save dialog the program shows: a shown dialog box of the main window's thread.
HWND SaveDialog(HWND main) {
  const DWORD thread = GetWindowThreadProcessId(main, nullptr);
  for (HWND w : TopLevelWindows()) {
    if (ClassName(w) == L"#32770" && IsWindowVisible(w) &&
        GetWindowThreadProcessId(w, nullptr) == thread) {
      return w;
    }
  }
  return nullptr;
}

// The dialog's file-name field: the edit inside its file-name combo box, or the edit field of
// the older dialog.
HWND FileNameField(HWND dialog) {
  constexpr int kFileNameCombo = 0x47c;  // cmb13
  constexpr int kFileNameEdit = 0x480;   // edt1
  if (HWND combo = GetDlgItem(dialog, kFileNameCombo)) {
    for (HWND w : Descendants(combo)) {
      if (_wcsicmp(ClassName(w).c_str(), L"Edit") == 0) return w;
    }
  }
  if (HWND edit = GetDlgItem(dialog, kFileNameEdit)) return edit;
  std::string children;
  for (HWND w : Descendants(dialog)) {
    children += " " + narrow(ClassName(w)) + "#" + std::to_string(GetDlgCtrlID(w));
  }
  Fail("the save dialog has no file-name field; its controls:" + children);
}

// The message box the program shows with `text` in it, or nullptr.
HWND MessageBoxShowing(HWND main, std::wstring_view text) {
  HWND dialog = SaveDialog(main);
  if (dialog == nullptr) return nullptr;
  for (HWND w : Descendants(dialog)) {
    if (_wcsicmp(ClassName(w).c_str(), L"Static") == 0 &&
        Caption(w).find(text) != std::wstring::npos) {
      return dialog;
    }
  }
  return nullptr;
}

// Every top-level window of the program's thread, the hidden ones too.
std::vector<HWND> ThreadWindows(HWND main) {
  std::vector<HWND> windows;
  EnumThreadWindows(
      GetWindowThreadProcessId(main, nullptr),
      [](HWND w, LPARAM list) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  return windows;
}

std::string State() {
  const std::vector<HWND> windows = MainWindows();
  std::string window = "none";
  if (!windows.empty()) {
    HWND w = windows.front();
    window = !IsWindowVisible(w) ? "hidden" : IsIconic(w) ? "minimized" : "shown";
  }
  return "window=" + window + " tray=" + (TrayIcons().empty() ? "0" : "1");
}

size_t Occurrences(const std::wstring& text, const std::wstring& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

void Print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (text.empty() || text.back() != '\n') std::fputc('\n', stdout);
  std::fflush(stdout);
}

// A number field of the main window by the caption of its label.
HWND NumberField(HWND main, const std::wstring& name) {
  int id = 0;
  if (name == L"Interval") id = IDC_SEINTERVAL;
  if (name == L"Min. correction") id = IDC_LECORRECTION;
  if (name == L"Max. correction") id = IDC_SECHANGE;
  if (name == L"Max. stratum") id = IDC_SESTRATUM;
  const HWND field = id != 0 ? GetDlgItem(main, id) : nullptr;
  if (field == nullptr) Fail("no number field \"" + narrow(name) + "\"");
  return field;
}

int Run(const std::vector<std::wstring>& args) {
  auto arg = [&args](size_t i) -> const std::wstring& {
    if (i >= args.size()) Fail("missing argument");
    return args[i];
  };
  auto seconds = [&arg](size_t i) { return std::wcstod(arg(i).c_str(), nullptr); };
  const std::wstring& command = arg(0);

  if (command == L"wait-window") {
    if (!Within(seconds(1), [] {
          const auto w = MainWindows();
          return !w.empty() && IsWindowVisible(w.front());
        })) {
      Fail("no shown window captioned \"" + narrow(kCaption) + "\"; " + State());
    }
  } else if (command == L"wait-gone") {
    if (!Within(seconds(1), [] { return MainWindows().empty(); }))
      Fail("the window is still there");
  } else if (command == L"count") {
    Print(std::to_string(MainWindows().size()));
  } else if (command == L"log") {
    Print(narrow(WindowText(LogPane(MainWindow()))));
  } else if (command == L"wait-log") {
    const std::wstring& text = arg(2);
    const size_t wanted = args.size() > 3 ? std::wcstoul(args[3].c_str(), nullptr, 10) : 1;
    std::wstring pane;
    if (!Within(seconds(1), [&] {
          pane = WindowText(LogPane(MainWindow()));
          return Occurrences(pane, text) >= wanted;
        })) {
      Fail("the log pane does not hold " + std::to_string(wanted) + "x \"" + narrow(text) +
           "\"; it reads:\n" + narrow(pane));
    }
  } else if (command == L"click") {
    Ask(ButtonCaptioned(MainWindow(), arg(1)), BM_CLICK, 0, 0);
  } else if (command == L"checked") {
    const auto state = Ask(ButtonCaptioned(MainWindow(), arg(1)), BM_GETCHECK, 0, 0);
    Print(state == BST_CHECKED ? "1" : "0");
  } else if (command == L"tick") {
    HWND list = LocationList(MainWindow());
    const auto row = static_cast<LRESULT>(std::wcstol(arg(1).c_str(), nullptr, 10));
    if (row < 0 || row >= Ask(list, LB_GETCOUNT, 0, 0)) Fail("no such location row");
    Ask(list, LB_SETTOPINDEX, static_cast<WPARAM>(row), 0);
    const auto top = Ask(list, LB_GETTOPINDEX, 0, 0);
    const auto height = static_cast<int>(Ask(list, LB_GETITEMHEIGHT, 0, 0));
    // The check box is the square at the row's left end.
    const int y = static_cast<int>(row - top) * height + height / 2;
    PostClick(list, WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, height / 2, y);
  } else if (command == L"menu") {
    ChooseFromLogMenu(MainWindow(), arg(1));
  } else if (command == L"save-as") {
    HWND main = MainWindow();
    ChooseFromLogMenu(main, L"Save to file");
    HWND dialog = nullptr;
    if (!Within(10, [&] { return (dialog = SaveDialog(main)) != nullptr; })) {
      Fail("no save dialog opened");
    }
    HWND field = FileNameField(dialog);
    Ask(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(arg(1).c_str()));
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    if (!Within(10, [dialog] { return !IsWindow(dialog) || !IsWindowVisible(dialog); })) {
      Fail("the save dialog stayed open");
    }
  } else if (command == L"resume") {
    // What Windows sends every top-level window when the machine wakes from sleep.
    HWND events = FindWindowW(L"TiklaSystemEvents", nullptr);
    if (events == nullptr) Fail("no window of class TiklaSystemEvents");
    PostMessageW(events, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
  } else if (command == L"minimize") {
    PostMessageW(MainWindow(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (command == L"close") {
    PostMessageW(MainWindow(), WM_SYSCOMMAND, SC_CLOSE, 0);
  } else if (command == L"wm-close") {
    PostMessageW(MainWindow(), WM_CLOSE, 0, 0);
  } else if (command == L"wait-box") {
    HWND main = MainWindow();
    if (!Within(seconds(1), [&] { return MessageBoxShowing(main, arg(2)) != nullptr; })) {
      Fail("no message box shows \"" + narrow(arg(2)) + "\"");
    }
  } else if (command == L"end-session") {
    // Asked first, then told; the program may end while it is told.
    const std::vector<HWND> windows = ThreadWindows(MainWindow());
    for (HWND w : windows) Ask(w, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
    for (HWND w : windows) {
      DWORD_PTR ignored = 0;
      SendMessageTimeoutW(w, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000, &ignored);
    }
  } else if (command == L"type") {
    Ask(NumberField(MainWindow(), arg(1)), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(arg(2).c_str()));
  } else if (command == L"leave") {
    // What the edit hears when the focus moves on; it tells its window (EN_KILLFOCUS).
    Ask(NumberField(MainWindow(), arg(1)), WM_KILLFOCUS, 0, 0);
  } else if (command == L"text") {
    Print(narrow(WindowText(NumberField(MainWindow(), arg(1)))));
  } else if (command == L"boxes") {
    const DWORD thread = GetWindowThreadProcessId(MainWindow(), nullptr);
    int shown = 0;
    for (HWND w : TopLevelWindows()) {
      if (ClassName(w) == L"#32770" && IsWindowVisible(w) &&
          GetWindowThreadProcessId(w, nullptr) == thread) {
        ++shown;
      }
    }
    Print(std::to_string(shown));
  } else if (command == L"rect") {
    RECT r{};
    GetWindowRect(MainWindow(), &r);
    Print(std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + "+" +
          std::to_string(r.left) + "+" + std::to_string(r.top));
  } else if (command == L"client-rect") {
    RECT r{};
    GetClientRect(MainWindow(), &r);
    POINT origin{0, 0};
    ClientToScreen(MainWindow(), &origin);
    Print(std::to_string(r.right) + "x" + std::to_string(r.bottom) + "+" +
          std::to_string(origin.x) + "+" + std::to_string(origin.y));
  } else if (command == L"state") {
    Print(State());
  } else if (command == L"wait-state") {
    // Alternatives are separated by ';'.
    std::vector<std::string> wanted;
    std::string all = narrow(arg(2)) + ";";
    for (size_t at = all.find(';'); at != std::string::npos; at = all.find(';')) {
      wanted.push_back(all.substr(0, at));
      all.erase(0, at + 1);
    }
    if (!Within(seconds(1), [&wanted] {
          return std::find(wanted.begin(), wanted.end(), State()) != wanted.end();
        })) {
      Fail("the state is \"" + State() + "\", not \"" + narrow(arg(2)) + "\"");
    }
  } else if (command == L"wait-history") {
    if (!Within(seconds(1), [] {
          const HWND history = FindWindowW(L"TiklaHistory", nullptr);
          return history && IsWindowVisible(history);
        })) {
      Fail("no history window shown; " + State());
    }
  } else if (command == L"tray-click") {
    HWND icon = TrayIcon();
    RECT r{};
    GetClientRect(icon, &r);
    PostClick(icon, WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, r.right / 2, r.bottom / 2);
  } else if (command == L"tray-menu") {
    HWND icon = TrayIcon();
    ChooseFromMenu(
        [icon] {
          RECT r{};
          GetClientRect(icon, &r);
          PostClick(icon, WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON, r.right / 2, r.bottom / 2);
        },
        kTrayMenu, arg(1));
  } else {
    Fail("unknown command \"" + narrow(command) + "\"");
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  try {
    return Run(std::vector<std::wstring>(argv + 1, argv + argc));
  } catch (const Failure& f) {
    std::fprintf(stderr, "tikla_driver: %s\n", f.reason.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tikla_driver: %s\n", e.what());
  }
  return 1;
}
