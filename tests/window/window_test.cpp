// The real main window in-process: TfoMain on the native controls, driven with the messages the
// system sends for the operator's clicks and typing, on virtual time with a fake clock, a fake
// network and real settings files in a folder of the test's own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/history_file.h"
#include "app/history_plot.h"
#include "app/main_form.h"
#include "app/window_frame.h"
#include "ntp/calendar.h"
#include "platform/win32/win32_loop.h"
#include "tests/app/simulation.h"
#include "ui/headless/headless_main_window.h"
#include "ui/win32/control_ids.h"
#include "ui/win32/history_window.h"
#include "ui/win32/main_window.h"
#include "ui/win32/native_controls.h"
#include "ui/win32/program_errors.h"

// After windows.h.
#include <commctrl.h>

namespace tikla {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using tikla::win32::narrowAnsi;
using tikla::win32::widenAnsi;
using ui::win32::Win32MainWindow;

// The native icon, with every call the window makes on it recorded.
class RecordingTray final : public ui::TrayIcon {
 public:
  explicit RecordingTray(ui::win32::Win32TrayIcon& native) : native_(native) {
    native_.onClick = [this] {
      if (onClick) onClick();
    };
  }
  std::string hint() const override { return native_.hint(); }
  void setHint(const std::string& hint) override {
    calls.push_back("hint " + hint);
    native_.setHint(hint);
  }
  bool visible() const override { return native_.visible(); }
  void setVisible(bool visible) override {
    calls.push_back(visible ? "show" : "hide");
    native_.setVisible(visible);
  }
  void setMark(StatusIcon mark) override { native_.setMark(mark); }
  void notify(const std::string& title, const std::string& text, bool warning) override {
    native_.notify(title, text, warning);
  }
  std::vector<std::string> calls;

 private:
  ui::win32::Win32TrayIcon& native_;
};

class RecordingShell final : public Shell {
 public:
  void open(const std::string& target) override { opened.push_back(target); }
  std::vector<std::string> opened;
};

std::string text(HWND hwnd) {
  const auto length = SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0);
  std::wstring wide(static_cast<std::size_t>(length) + 1, L'\0');
  const auto got = SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(length + 1),
                                reinterpret_cast<LPARAM>(wide.data()));
  wide.resize(static_cast<std::size_t>(got));
  return narrowAnsi(wide);
}

// A control's rectangle in its parent's client area.
RECT placeOf(HWND control) {
  RECT rect;
  GetWindowRect(control, &rect);
  MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Tells screenshot.sh that the window is shown, and keeps it drawn until the capture is done.
void holdUntilDone(const char* ready, const char* done) {
  std::ofstream(ready) << "shown\n";
  for (int i = 0; i < 600 && !std::ifstream(done).good(); ++i) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(100);
  }
}

class WindowTest : public ::testing::Test {
 protected:
  WindowTest() {
    ui::win32::RegisterCommonControls();
    loop.setErrorHandler([this](const std::exception& e) { errors.emplace_back(e.what()); });
    w = std::make_unique<Win32MainWindow>(loop);
    tray = std::make_unique<RecordingTray>(w->nativeTray());
    w->useTray(*tray);
    controls = std::make_unique<MainWindowControls>(w->controls());
    form = std::make_unique<TfoMain>(
        *controls, Seams{loop, clock, loop.counter(), net, locale, files, events, instance});
    frame = std::make_unique<TfoMainFrame>(w->frameControls(), shell);
  }
  ~WindowTest() override {
    history.reset();
    frame.reset();
    form.reset();
    w.reset();  // before the tray it uses
  }

  HWND item(int id) const { return GetDlgItem(w->hwnd(), id); }
  void click(int id) { SendMessageW(item(id), BM_CLICK, 0, 0); }
  void type(int id, const std::string& value) {
    SendMessageW(item(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(widenAnsi(value).c_str()));
  }
  void command(int id) { SendMessageW(w->hwnd(), WM_COMMAND, MAKEWPARAM(id, 0), 0); }
  // A click on the check box of a row of the location list.
  void toggleRow(int row) {
    const HWND list = item(IDC_CLBLOCATION);
    RECT r{};
    SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    const LPARAM at = MAKELPARAM(r.left + 4, (r.top + r.bottom) / 2);
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(list, WM_LBUTTONUP, 0, at);
  }
  std::string pane() const { return text(GetDlgItem(w->hwnd(), IDC_MEMO1)); }
  std::string settingsFile() const { return files.read(files.settingsPath()); }

  void serve(const std::string& address, int64_t offsetMs) {
    server.offsetMs = offsetMs;
    net.peer({ip(address), 123}) = [this](const Datagram& request, PeerReply& reply) {
      const double serverNow =
          CalendarFromDateTime(clock.utcNow()) +
          (static_cast<double>(server.delayMs) / 2 + static_cast<double>(server.offsetMs)) /
              kMsPerDay;
      reply.send(server.replyTo(request.bytes, serverNow), server.delayMs);
    };
  }
  void start() {
    form->FormCreate();
    frame->FormCreate(form->Settings().programFolder());
    form->FormActivate();
  }
  // Starts with one location, "Lab" at 10.0.0.5, whose server is `offsetMs` ahead; the operator
  // checks it, which saves the list at once.
  void startWithLab(int64_t offsetMs) {
    serve("10.0.0.5", offsetMs);
    start();
    w->clbLocation.clear();
    w->lbServer.clear();
    w->clbLocation.add("Lab");
    w->lbServer.add("10.0.0.5");
    form->TakeListedRows();  // the rows put there become the list, as loading would make them
    toggleRow(0);
  }

  VirtualLoop loop;
  FakeClock clock{loop, sim::Simulation::kStart};
  FakeNetwork net{loop};
  FixedLocale locale;
  sim::SandboxFiles files;
  sim::RecordingEvents events{loop};
  sim::FakeInstance instance;
  sim::TimeServer server;
  RecordingShell shell;
  std::vector<std::string> errors;
  std::unique_ptr<Win32MainWindow> w;
  std::unique_ptr<RecordingTray> tray;
  std::unique_ptr<MainWindowControls> controls;
  std::unique_ptr<TfoMain> form;
  std::unique_ptr<TfoMainFrame> frame;
  std::unique_ptr<ui::win32::Win32HistoryWindow> history;

  // A key pressed in the focused control and let go, through `messages`' own handling; the
  // control that has the focus then.
  static int pressKey(Win32Loop& messages, UINT key, bool shift) {
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_SHIFT] = shift ? 0x80 : 0;
    SetKeyboardState(keys);
    PostMessageW(GetFocus(), WM_KEYDOWN, key, 1);
    PostMessageW(GetFocus(), WM_KEYUP, key, static_cast<LPARAM>(0xC0000001));
    messages.processPending();
    keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);
    return GetDlgCtrlID(GetFocus());
  }

  // "History..." opens the history window as tikla.exe does: the history file or this run's
  // requests, up to the fake clock's now.
  void wireHistory() {
    frame->onShowHistory = [this] {
      ui::win32::ShowHistoryWindow(history, loop, form->Record(), [this] {
        return ui::win32::Win32HistoryWindow::Source{
            .load = [this] { return LoadHistory(files, form->History(), form->Record()); },
            .nowUtc = [this] { return CalendarFromDateTime(clock.utcNow()); }};
      });
    };
  }

  // A week of requests up to now, written into the form's history file as the program writes
  // it: three servers, accepted replies every hour from Lab, every two hours from Zurich and
  // every three from Oslo; Oslo lets three requests time out and one fail on the network,
  // Zurich's reply is refused once, and one of Lab's corrections sets the clock. Returns the
  // number of accepted replies.
  size_t scriptAWeek() {
    const double now = CalendarFromDateTime(clock.utcNow());
    size_t accepted = 0;
    SyncRecord record;
    HistoryFile file(files);
    file.keepIn(form->Settings().GetDataFolder());
    file.follow(record);
    const ServerRef lab{"Lab", "10.0.0.5"};
    const ServerRef zurich{"Z\xFCrich", "10.0.0.6"};
    const ServerRef oslo{"Oslo", "10.0.0.7"};
    for (int h = 7 * 24 - 1; h >= 1; --h) {
      const double at = now - h / 24.0;
      const double wave = std::sin(h / 9.0);
      const auto ask = [&](const ServerRef& to, double minute) {
        record.started(to, at + minute / 1440);
        record.sent(at + minute / 1440);
      };
      ask(lab, 0);
      if (h == 100) {
        record.accepted({38.0, 9.5, 1, "GPS", 0.038}, CorrectionFate::kPending);
        record.correctionEnded(CorrectionFate::kApplied);
      } else {
        record.accepted({(h > 100 ? 30.0 : 0.0) + 4 * wave + std::sin(h * 1.7),
                         8 + 2 * std::abs(std::sin(h * 0.7)), 1, "GPS", 0},
                        CorrectionFate::kBelowMinimum);
      }
      ++accepted;
      if (h % 2 == 0) {
        ask(zurich, 20);
        if (h == 70) {
          record.refused("Stratum", std::nullopt);
        } else {
          record.accepted({(h > 100 ? 31.5 : 1.5) + 4 * wave + std::cos(h * 1.3),
                           26 + 6 * std::abs(std::sin(h * 0.4)), 2, "PPS", 0},
                          CorrectionFate::kBelowMinimum);
          ++accepted;
        }
      }
      if (h % 3 == 0) {
        ask(oslo, 40);
        if (h == 42 || h == 45 || h == 48) {
          record.timedOut();
        } else if (h == 120) {
          record.networkError("Network is unreachable");
        } else {
          record.accepted({(h > 100 ? 28.0 : -2.0) + 4 * wave + std::sin(h * 2.1),
                           45 + 12 * std::abs(std::cos(h * 0.3)), 2, "NIST", 0},
                          CorrectionFate::kBelowMinimum);
          ++accepted;
        }
      }
    }
    return accepted;
  }
};

// Where every control sits (left, top, width, height in the client area at 96 DPI), its caption
// and its first state. A width of 0: a label, as wide as its text.
struct Layout {
  int id;
  int x, y, width, height;
  const char* caption;
  bool enabled, visible;
};

TEST_F(WindowTest, ControlsSitAtTheirDesignPlacesWithTheirCaptionsAndStates) {
  ASSERT_EQ(w->scale(96), 96) << "the layout table is for 96 DPI";
  RECT client;
  GetClientRect(w->hwnd(), &client);
  EXPECT_EQ(client.right, 748);
  EXPECT_EQ(client.bottom, 457);
  EXPECT_EQ(text(w->hwnd()), "Brannholm  Tikla  version 3.41");
  const LONG style = GetWindowLongW(w->hwnd(), GWL_STYLE);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);

  const std::vector<Layout> table = {
      {IDC_GROUPBOX1, 0, 0, 748, 233, "NTP Servers", true, true},
      {IDC_LABEL1, 152, 8, 0, 0, "Location", true, true},
      {IDC_LABEL2, 344, 8, 0, 0, "Server", true, true},
      {IDC_IMLOGO, 48, 27, 49, 41, "", true, true},
      {IDC_LABRHM, 8, 83, 0, 0, "www.brannholm.example", true, true},
      {IDC_BUMANUAL, 44, 101, 61, 20, "Manual", true, true},
      {IDC_CLBLOCATION, 152, 24, 169, 113, "", true, true},
      {IDC_LBSERVER, 344, 24, 169, 113, "", true, true},
      {IDC_GBEDIT, 16, 136, 505, 81, " Edit ", true, true},
      {IDC_BUEDIT, 32, 152, 81, 25, "Edit", true, true},
      {IDC_BUCLEAR, 32, 184, 81, 25, "Clear", true, true},
      {IDC_EDLOCATION, 152, 156, 169, 21, "", true, true},
      {IDC_EDSERVER, 344, 156, 169, 21, "", true, true},
      {IDC_BUDELETE, 152, 184, 75, 25, "Delete", false, true},
      {IDC_BUINSERT, 246, 184, 75, 25, "Insert", false, true},
      {IDC_BUADD, 344, 184, 75, 25, "Add", false, true},
      {IDC_BUREPLACE, 440, 184, 75, 25, "Replace", false, true},
      {IDC_GROUPBOX2, 0, 233, 748, 80, "", true, true},
      {IDC_BUSEND, 22, 249, 83, 25, "Time Request", true, true},
      {IDC_LAINTERVAL, 144, 241, 0, 0, "Interval", true, true},
      {IDC_LACORRECTION, 248, 241, 0, 0, "Min. correction", true, true},
      {IDC_LECORRECTION, 248, 257, 73, 21, "", true, true},
      {IDC_LAMAX, 345, 241, 0, 0, "Max. correction", true, true},
      {IDC_LABEL3, 440, 241, 0, 0, "Max. stratum", true, true},
      {IDC_CBMINIMIZED, 24, 291, 105, 17, "Minimized at start", true, true},
      {IDC_CBBRHM, 144, 291, 161, 17, "Only accept  Server=BRH*", true, true},
      {IDC_CBMD5, 327, 291, 98, 17, "Authentication", true, true},
      {IDC_CBDST, 446, 291, 72, 17, "DST", true, true},
      {IDC_CBEVENTLOG, 525, 291, 80, 17, "Event Log", true, true},
      {IDC_BUOPEN, 600, 238, 44, 25, "Start", true, false},
      {IDC_BUCLOSE, 561, 238, 44, 25, "Stop", false, false},
      {IDC_MEMO1, 0, 313, 748, 144, "", true, true},
  };
  // The pane's design height includes the status bar's, which it gives up.
  const RECT statusBar = placeOf(item(IDC_SBSTATUS));
  for (const Layout& c : table) {
    SCOPED_TRACE("control " + std::to_string(c.id) + " " + c.caption);
    const HWND h = item(c.id);
    ASSERT_NE(h, nullptr);
    const RECT r = placeOf(h);
    EXPECT_EQ(r.left, c.x);
    EXPECT_EQ(r.top, c.y);
    if (c.width > 0) {
      EXPECT_EQ(r.right - r.left, c.width);
      EXPECT_EQ(r.bottom - r.top,
                c.id == IDC_MEMO1 ? c.height - (statusBar.bottom - statusBar.top) : c.height);
    } else {
      EXPECT_GT(r.right - r.left, 0);
    }
    EXPECT_EQ(text(h), c.caption);
    EXPECT_EQ(IsWindowEnabled(h) != 0, c.enabled);
    EXPECT_EQ((GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE) != 0, c.visible);
  }

  // A spin edit is its edit and the up-down control together.
  struct Spin {
    int edit, spin, x, y, width, height;
    const char* value;
  };
  for (const Spin& s : {Spin{IDC_SEINTERVAL, IDC_SEINTERVAL_SPIN, 144, 257, 65, 22, "60"},
                        Spin{IDC_SECHANGE, IDC_SECHANGE_SPIN, 344, 257, 81, 22, "60"},
                        Spin{IDC_SESTRATUM, IDC_SESTRATUM_SPIN, 440, 257, 82, 22, "16"}}) {
    SCOPED_TRACE("spin edit " + std::to_string(s.edit));
    const RECT e = placeOf(item(s.edit));
    const RECT u = placeOf(item(s.spin));
    EXPECT_EQ(e.left, s.x);
    EXPECT_EQ(e.top, s.y);
    EXPECT_EQ(e.bottom - e.top, s.height);
    EXPECT_EQ(u.right - e.left, s.width);
    EXPECT_EQ(text(item(s.edit)), s.value);
  }

  // The list's first rows, and the pane following the window's size.
  EXPECT_EQ(w->clbLocation.item(0), "Brannholms time server");
  EXPECT_FALSE(w->clbLocation.checked(0));
  EXPECT_EQ(w->lbServer.item(0), "pool.ntp.org");
  RECT outer;
  GetWindowRect(w->hwnd(), &outer);
  SetWindowPos(w->hwnd(), nullptr, 0, 0, outer.right - outer.left - 100,
               outer.bottom - outer.top + 50, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  const RECT pane = placeOf(item(IDC_MEMO1));
  EXPECT_EQ(pane.right - pane.left, 648);
  // The status bar along the bottom edge, as wide as the window; the pane ends above it.
  const RECT bar = placeOf(item(IDC_SBSTATUS));
  GetClientRect(w->hwnd(), &client);
  EXPECT_EQ(bar.bottom, client.bottom);
  EXPECT_EQ(bar.right - bar.left, 648);
  EXPECT_GT(bar.bottom - bar.top, 10);
  EXPECT_EQ(pane.bottom, bar.top);
  EXPECT_EQ(pane.bottom - pane.top, 194 - (bar.bottom - bar.top));
  EXPECT_EQ(placeOf(item(IDC_GROUPBOX2)).right, 648);
}

// The Win32 window and the headless one the simulations run on are built from one design table:
// the logic finds the same captions, bounds, first values, states and hints on both.
TEST_F(WindowTest, BothFrontEndsShowTheLogicTheSameDesign) {
  ui::headless::HeadlessMainWindow headless;
  const MainWindowControls n = w->controls();
  const MainWindowControls h = headless.controls();
  const auto sameState = [](const char* name, const ui::Control& a, const ui::Control& b) {
    SCOPED_TRACE(name);
    EXPECT_EQ(a.enabled(), b.enabled());
    EXPECT_EQ(a.visible(), b.visible());
    EXPECT_EQ(a.hint(), b.hint());
  };
  const std::vector<std::tuple<const char*, ui::Button*, ui::Button*>> buttons = {
      {"buEdit", &n.buEdit, &h.buEdit},       {"buClear", &n.buClear, &h.buClear},
      {"buDelete", &n.buDelete, &h.buDelete}, {"buInsert", &n.buInsert, &h.buInsert},
      {"buAdd", &n.buAdd, &h.buAdd},          {"buReplace", &n.buReplace, &h.buReplace},
      {"buSend", &n.buSend, &h.buSend},       {"buOpen", &n.buOpen, &h.buOpen},
      {"buClose", &n.buClose, &h.buClose}};
  for (const auto& [name, a, b] : buttons) {
    sameState(name, *a, *b);
    EXPECT_EQ(a->caption(), b->caption()) << name;
  }
  const std::vector<std::tuple<const char*, ui::CheckBox*, ui::CheckBox*>> boxes = {
      {"cbMinimized", &n.cbMinimized, &h.cbMinimized},
      {"cbBrhm", &n.cbBrhm, &h.cbBrhm},
      {"cbMD5", &n.cbMD5, &h.cbMD5},
      {"cbDST", &n.cbDST, &h.cbDST},
      {"cbEventLog", &n.cbEventLog, &h.cbEventLog}};
  for (const auto& [name, a, b] : boxes) {
    sameState(name, *a, *b);
    EXPECT_EQ(a->caption(), b->caption()) << name;
    EXPECT_EQ(a->checked(), b->checked()) << name;
  }
  const std::vector<std::tuple<const char*, ui::SpinEdit*, ui::SpinEdit*>> spins = {
      {"seInterval", &n.seInterval, &h.seInterval},
      {"seChange", &n.seChange, &h.seChange},
      {"seStratum", &n.seStratum, &h.seStratum}};
  for (const auto& [name, a, b] : spins) {
    sameState(name, *a, *b);
    EXPECT_EQ(a->minValue(), b->minValue()) << name;
    EXPECT_EQ(a->maxValue(), b->maxValue()) << name;
    EXPECT_EQ(a->text(), b->text()) << name;
  }
  const std::vector<std::tuple<const char*, ui::Edit*, ui::Edit*>> edits = {
      {"edLocation", &n.edLocation, &h.edLocation},
      {"edServer", &n.edServer, &h.edServer},
      {"leCorrection", &n.leCorrection, &h.leCorrection}};
  for (const auto& [name, a, b] : edits) {
    sameState(name, *a, *b);
    EXPECT_EQ(a->text(), b->text()) << name;
  }
  const std::vector<std::tuple<const char*, ui::ListBox*, ui::ListBox*>> lists = {
      {"clbLocation", &n.clbLocation, &h.clbLocation}, {"lbServer", &n.lbServer, &h.lbServer}};
  for (const auto& [name, a, b] : lists) {
    sameState(name, *a, *b);
    ASSERT_EQ(a->count(), b->count()) << name;
    for (int row = 0; row < a->count(); ++row) EXPECT_EQ(a->item(row), b->item(row)) << name;
  }
  sameState("Memo1", n.Memo1, h.Memo1);
  const std::vector<std::tuple<const char*, ui::MenuItem*, ui::MenuItem*>> items = {
      {"Clear1", &n.Clear1, &h.Clear1},
      {"muSave", &n.muSave, &h.muSave},
      {"muShow", &n.muShow, &h.muShow},
      {"muHuge", &n.muHuge, &h.muHuge},
      {"poNext", &n.poNext, &h.poNext},
      {"Help1", &n.Help1, &h.Help1},
      {"muHistory", &w->muHistory, &headless.muHistory},
      {"TimeRequest1", &w->TimeRequest1, &headless.TimeRequest1},
      {"History1", &w->History1, &headless.History1},
      {"Restore1", &w->Restore1, &headless.Restore1},
      {"Exit1", &w->Exit1, &headless.Exit1}};
  for (const auto& [name, a, b] : items) EXPECT_EQ(a->caption(), b->caption()) << name;
  EXPECT_EQ(w->laBrhm.caption(), headless.laBrhm.caption());
  EXPECT_EQ(w->buManual.caption(), headless.buManual.caption());
}

// A control may draw with its font at any time until it has a new one: when the screen's DPI
// changes, each control must still hold a live font when it is given the new one.
TEST_F(WindowTest, DpiChangeDeletesTheOldFontsOnlyAfterTheControlsHaveTheNewOnes) {
  struct Watch {
    int newFonts = 0;
    int deadFonts = 0;
  } watch;
  const SUBCLASSPROC watchFonts = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR, DWORD_PTR data) -> LRESULT {
    if (message == WM_SETFONT) {
      auto* seen = reinterpret_cast<Watch*>(data);
      ++seen->newFonts;
      const auto held = reinterpret_cast<HGDIOBJ>(DefSubclassProc(hwnd, WM_GETFONT, 0, 0));
      if (held != nullptr && GetObjectType(held) != OBJ_FONT) ++seen->deadFonts;
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
  };
  const std::vector<int> watched = {IDC_LABEL1, IDC_LABRHM, IDC_BUSEND, IDC_SEINTERVAL, IDC_MEMO1};
  for (int id : watched) {
    ASSERT_TRUE(SetWindowSubclass(item(id), watchFonts, 1, reinterpret_cast<DWORD_PTR>(&watch)));
  }

  RECT outer;
  GetWindowRect(w->hwnd(), &outer);
  RECT suggested{outer.left, outer.top, outer.left + (outer.right - outer.left) * 3 / 2,
                 outer.top + (outer.bottom - outer.top) * 3 / 2};
  SendMessageW(w->hwnd(), WM_DPICHANGED, MAKEWPARAM(144, 144),
               reinterpret_cast<LPARAM>(&suggested));
  for (int id : watched) RemoveWindowSubclass(item(id), watchFonts, 1);

  EXPECT_GE(watch.newFonts, static_cast<int>(watched.size()));
  EXPECT_EQ(watch.deadFonts, 0);
  for (int id : watched) {
    const auto font = reinterpret_cast<HGDIOBJ>(SendMessageW(item(id), WM_GETFONT, 0, 0));
    EXPECT_EQ(GetObjectType(font), static_cast<DWORD>(OBJ_FONT)) << "control " << id;
  }
  // Laid out again at the new DPI.
  EXPECT_EQ(w->scale(96), 144);
  EXPECT_EQ(placeOf(item(IDC_BUSEND)).left, MulDiv(22, 144, 96));
  EXPECT_EQ(placeOf(item(IDC_BUSEND)).top, MulDiv(249, 144, 96));
  EXPECT_THAT(errors, IsEmpty());
}

TEST_F(WindowTest, TimeRequestButtonAsksTheServerAndThePaneShowsTheReply) {
  startWithLab(2500);
  EXPECT_TRUE(w->clbLocation.checked(0));
  EXPECT_THAT(settingsFile(), HasSubstr("LO00=1Lab\r\n"));

  const std::size_t before = w->Memo1.lines().size();
  click(IDC_BUSEND);
  loop.runFor(500);
  const std::string log = pane();
  EXPECT_THAT(log, HasSubstr("T5="));
  // The pane's text is its lines, CR LF between them.
  EXPECT_GT(w->Memo1.lines().size(), before);
  EXPECT_THAT(log, HasSubstr("\r\n"));
  ASSERT_FALSE(clock.sets().empty());
  EXPECT_THAT(errors, IsEmpty());
}

// The status bar and the tray's tooltip follow the record, with "Show All data" off: a reply,
// then a dead server.
TEST_F(WindowTest, TheStatusBarAndTheTooltipFollowTheRecord) {
  form->onStatus = [this](const SyncStatus& status) { frame->ShowStatus(status); };
  files.write(
      files.settingsPath(),
      "[GENERAL]\r\nINTERVAL=600\r\n[SERVER]\r\nSE00=10.0.0.5\r\n[LOCATION]\r\nLO00=1Lab\r\n");
  serve("10.0.0.5", 2500);
  start();
  EXPECT_FALSE(w->muShow.checked());
  loop.runFor(1000);
  // Read from the native control: the state, the last sync, the next request.
  EXPECT_EQ(w->sbStatus.text(0), "In sync");
  EXPECT_THAT(w->sbStatus.text(1), StartsWith("Last sync: "));
  EXPECT_THAT(w->sbStatus.text(1), HasSubstr(" via Lab, +2.500 s"));
  EXPECT_THAT(w->sbStatus.text(2), StartsWith("Next request: "));
  EXPECT_THAT(tray->hint(), StartsWith(std::string(texts::kWindowCaption) + "\nIn sync - "));
  EXPECT_EQ(w->nativeTray().mark(), StatusIcon::kInSync);

  net.peer({ip("10.0.0.5"), 123}) = [](const Datagram&, PeerReply&) {};
  click(IDC_BUSEND);
  loop.runFor(4000);
  EXPECT_THAT(w->sbStatus.text(0), StartsWith("No reply from Lab"));
  EXPECT_THAT(w->sbStatus.text(1), HasSubstr(" via Lab, +2.500 s"));
  EXPECT_THAT(tray->hint(), StartsWith(std::string(texts::kWindowCaption) + "\nNo reply from Lab"));
  EXPECT_EQ(w->nativeTray().mark(), StatusIcon::kWaitingOrFailed);
  EXPECT_THAT(errors, IsEmpty());
}

// In the tray, a server that stays dead for an hour turns the icon's mark to overdue and gives
// one warning balloon; the next reply brings the in-sync mark and one balloon that says so.
TEST_F(WindowTest, TheTrayIconTurnsOverdueAndTellsItOnceInABalloon) {
  form->onStatus = [this](const SyncStatus& status) { frame->ShowStatus(status); };
  form->onNotice = [this](const Notice& notice) { frame->ShowNotice(notice); };
  files.write(
      files.settingsPath(),
      "[GENERAL]\r\nINTERVAL=600\r\n[SERVER]\r\nSE00=10.0.0.5\r\n[LOCATION]\r\nLO00=1Lab\r\n");
  net.peer({ip("10.0.0.5"), 123}) = [](const Datagram&, PeerReply&) {};
  start();
  ShowWindow(w->hwnd(), SW_MINIMIZE);
  ASSERT_TRUE(w->nativeTray().visible());
  loop.runFor(3700 * 1000);
  EXPECT_EQ(w->nativeTray().mark(), StatusIcon::kOverdueOrStopped);
  EXPECT_THAT(w->nativeTray().lastNotice(),
              StartsWith("Tikla: the clock is not synchronised: Not synchronised since "));
  serve("10.0.0.5", 0);
  loop.runFor(700 * 1000);
  EXPECT_EQ(w->nativeTray().mark(), StatusIcon::kInSync);
  EXPECT_THAT(w->nativeTray().lastNotice(),
              StartsWith("Tikla: the clock is in sync again: In sync\nLast sync: "));
  EXPECT_THAT(errors, IsEmpty());
}

TEST_F(WindowTest, TypedServerIsAddedAndSavedAsOneBytePerCharacter) {
  start();
  type(IDC_EDLOCATION, "Z\xFCrich");  // "Zürich" in the ANSI code page
  type(IDC_EDSERVER, "192.168.1.237");
  EXPECT_TRUE(IsWindowEnabled(item(IDC_BUADD)));
  click(IDC_BUADD);
  ASSERT_EQ(w->clbLocation.count(), 2);
  EXPECT_EQ(w->clbLocation.item(1), "Z\xFCrich");
  EXPECT_EQ(w->lbServer.item(1), "192.168.1.237");
  EXPECT_THAT(settingsFile(), HasSubstr("LO01=0Z\xFCrich\r\n"));
  EXPECT_THAT(settingsFile(), HasSubstr("SE01=192.168.1.237\r\n"));

  // The interval typed into the spin edit is written when the operator leaves the field.
  SetFocus(item(IDC_SEINTERVAL));
  type(IDC_SEINTERVAL, "120");
  EXPECT_THAT(settingsFile(), Not(HasSubstr("INTERVAL=")));
  SetFocus(item(IDC_BUSEND));
  EXPECT_THAT(settingsFile(), HasSubstr("INTERVAL=120"));
  EXPECT_THAT(errors, IsEmpty());
}

// A number field is judged when the operator leaves it or presses Enter, never at a keystroke: an
// emptied field or letters open no message box (no error reaches the top-level handler), save
// nothing and give the field its value back; Enter takes a valid value.
TEST_F(WindowTest, ANumberFieldIsJudgedWhenLeftWithoutAMessageBox) {
  start();
  const std::string file = settingsFile();
  for (const int id : {IDC_SEINTERVAL, IDC_LECORRECTION, IDC_SECHANGE, IDC_SESTRATUM}) {
    SCOPED_TRACE(id);
    const std::string before = text(item(id));
    SetFocus(item(id));
    for (const char* keystrokes : {"", "a", "abc"}) type(id, keystrokes);
    EXPECT_EQ(settingsFile(), file);
    SetFocus(item(IDC_BUSEND));
    EXPECT_EQ(text(item(id)), before);
    EXPECT_EQ(settingsFile(), file);
  }
  EXPECT_THAT(errors, IsEmpty());

  SetFocus(item(IDC_LECORRECTION));
  type(IDC_LECORRECTION, "0.25");
  EXPECT_THAT(settingsFile(), HasSubstr("CORRECTION=0.01"));
  command(IDOK);  // Enter, as the dialog keyboard handling passes it on
  EXPECT_THAT(settingsFile(), HasSubstr("CORRECTION=0.25"));
  EXPECT_EQ(GetFocus(), item(IDC_LECORRECTION));

  // The up-down buttons: the value they leave in the field is taken when a button is let go.
  type(IDC_SESTRATUM, "5");
  EXPECT_THAT(settingsFile(), Not(HasSubstr("STRATUM=5")));
  SendMessageW(w->hwnd(), WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0),
               reinterpret_cast<LPARAM>(item(IDC_SESTRATUM_SPIN)));
  EXPECT_THAT(settingsFile(), HasSubstr("STRATUM=5"));
  EXPECT_THAT(errors, IsEmpty());
}

// Without a stored placement the window has its design client area, centred on the work area; a
// stored one that lies on no monitor comes onto the screen.
TEST_F(WindowTest, WithoutAStoredPlacementTheWindowHasItsDesignSizeCentred) {
  start();
  RECT client;
  GetClientRect(w->hwnd(), &client);
  EXPECT_EQ(client.right, w->scale(748));
  EXPECT_EQ(client.bottom, w->scale(457));
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  RECT outer;
  GetWindowRect(w->hwnd(), &outer);
  EXPECT_NEAR(outer.left - work.left, work.right - outer.right, 1);
  EXPECT_NEAR(outer.top - work.top, work.bottom - outer.bottom, 1);
}

TEST_F(WindowTest, AStoredPlacementOnNoMonitorComesOntoTheScreen) {
  files.write(files.settingsPath(), "[GENERAL]\r\nLEFT=-5000\r\nTOP=-5000\r\n");
  start();
  RECT outer;
  GetWindowRect(w->hwnd(), &outer);
  EXPECT_NE(MonitorFromRect(&outer, MONITOR_DEFAULTTONULL), nullptr);
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_EQ(outer.left, work.left);
  EXPECT_EQ(outer.top, work.top);
}

// A second start finds the running instance's window, hidden in the tray, and brings it back.
TEST_F(WindowTest, ASecondStartBringsTheRunningWindowOutOfTheTray) {
  files.write(files.settingsPath(), "[GENERAL]\r\nMINIMIZED=1\r\n");
  start();
  w->onShowRequest = [this] { frame->Restore1Click(); };
  ASSERT_FALSE(IsWindowVisible(w->hwnd()));
  ASSERT_TRUE(w->nativeTray().visible());
  const std::string file = settingsFile();

  Win32MainWindow second(loop);
  EXPECT_TRUE(second.showRunningInstance());
  EXPECT_TRUE(IsWindowVisible(w->hwnd()));
  EXPECT_FALSE(w->nativeTray().visible());
  EXPECT_FALSE(IsWindowVisible(second.hwnd()));
  // The running window does not ask the second one (which answers nobody).
  EXPECT_FALSE(w->showRunningInstance());
  EXPECT_EQ(settingsFile(), file);
}

TEST_F(WindowTest, PaneMenuItemsWorkWhenChosen) {
  start();
  command(IDM_HELP1);
  EXPECT_EQ(pane().substr(0, 30), "Brannholm  Tikla  version 3.41");
  EXPECT_EQ(w->Memo1.lines().size(), 52u);

  command(IDM_MUSHOW);
  EXPECT_TRUE(w->muShow.checked());
  EXPECT_EQ(pane(), "");  // toggling "Show All data" empties the pane
  EXPECT_THAT(settingsFile(), HasSubstr("SHOW=1"));

  command(IDM_HELP1);
  command(IDM_CLEAR1);
  EXPECT_EQ(pane(), "");
  EXPECT_THAT(w->poNext.caption(), HasSubstr("Next sync: "));
  EXPECT_THAT(errors, IsEmpty());
}

TEST_F(WindowTest, MinimisingPutsTheWindowInTheTrayAndAClickOnTheIconBringsItBack) {
  start();
  ASSERT_TRUE(IsWindowVisible(w->hwnd()));
  EXPECT_THAT(tray->calls, ElementsAre("hint Brannholm  Tikla  version 3.41", "hide"));
  tray->calls.clear();

  ShowWindow(w->hwnd(), SW_MINIMIZE);
  EXPECT_FALSE(IsWindowVisible(w->hwnd()));  // no taskbar button
  EXPECT_TRUE(w->nativeTray().visible());
  // A release without a press on the icon does nothing; a press and release restores.
  SendMessageW(w->hwnd(), ui::win32::Win32TrayIcon::kCallbackMessage, 1, WM_LBUTTONUP);
  EXPECT_FALSE(IsWindowVisible(w->hwnd()));
  SendMessageW(w->hwnd(), ui::win32::Win32TrayIcon::kCallbackMessage, 1, WM_LBUTTONDOWN);
  SendMessageW(w->hwnd(), ui::win32::Win32TrayIcon::kCallbackMessage, 1, WM_LBUTTONUP);
  EXPECT_TRUE(IsWindowVisible(w->hwnd()));
  EXPECT_FALSE(IsIconic(w->hwnd()));
  EXPECT_THAT(tray->calls, ElementsAre("show", "hide"));

  // When the desktop shell restarts, a shown icon is added again; "Exit" closes the window.
  bool closed = false;
  w->onClose = [&] { closed = true; };
  command(IDM_EXIT1);
  MSG msg;
  while (PeekMessageW(&msg, w->hwnd(), 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_TRUE(closed);
}

TEST_F(WindowTest, MinimizedSettingStartsInTheTray) {
  files.write(files.settingsPath(), "[GENERAL]\r\nMINIMIZED=1\r\n");
  start();
  EXPECT_FALSE(IsWindowVisible(w->hwnd()));
  EXPECT_TRUE(w->nativeTray().visible());
  EXPECT_TRUE(w->cbMinimized.checked());
}

TEST_F(WindowTest, LinksOpenWithTheShell) {
  start();
  SendMessageW(w->hwnd(), WM_COMMAND, MAKEWPARAM(IDC_LABRHM, STN_CLICKED),
               reinterpret_cast<LPARAM>(item(IDC_LABRHM)));
  click(IDC_BUMANUAL);
  ASSERT_EQ(shell.opened.size(), 2u);
  EXPECT_EQ(shell.opened[0], "www.brannholm.example");
  EXPECT_EQ(shell.opened[1], form->Settings().programFolder() + "4830en.pdf");
  EXPECT_EQ(w->buManual.hint(), shell.opened[1]);
}

TEST_F(WindowTest, AnErrorInAHandlerStopsAtTheWindowAndTheProgramGoesOn) {
  start();
  w->buEdit.onClick = [] { throw std::runtime_error("Unable to write to C:\\TIKLA.INI"); };
  click(IDC_BUEDIT);
  EXPECT_THAT(errors, ElementsAre("Unable to write to C:\\TIKLA.INI"));
  command(IDM_CLEAR1);  // the window still works
  EXPECT_EQ(pane(), "");
}

// The keyboard moves between the controls as in a dialog box, through the program's own message
// loop: Tab to the next control that takes the focus, Shift+Tab back, round from the last to the
// first; the log pane, which has no tab stop, is passed over. Space and Enter press a focused
// button; Enter in an edit field presses nothing.
TEST_F(WindowTest, TheKeyboardMovesBetweenTheControls) {
  startWithLab(2500);
  Win32Loop messages;  // only its message handling: the window's logic runs on virtual time
  messages.addKeyboardWindow(w->hwnd());
  auto press = [&](UINT key, bool shift = false) { return pressKey(messages, key, shift); };

  SetFocus(item(IDC_EDLOCATION));
  EXPECT_EQ(press(VK_TAB), IDC_EDSERVER);
  EXPECT_EQ(press(VK_TAB, true), IDC_EDLOCATION);
  SetFocus(item(IDC_CBEVENTLOG));  // the last one
  EXPECT_EQ(press(VK_TAB), IDC_BUMANUAL);
  std::vector<int> visited;
  for (int id = IDC_BUMANUAL; visited.size() < 40 && id != IDC_CBEVENTLOG; id = press(VK_TAB)) {
    visited.push_back(id);
  }
  EXPECT_THAT(visited, Not(::testing::Contains(IDC_MEMO1)));
  EXPECT_THAT(visited, ::testing::Contains(IDC_BUSEND));

  const auto results = [this] {
    const std::string text = pane();
    std::size_t count = 0;
    for (auto at = text.find("T5="); at != std::string::npos; at = text.find("T5=", at + 1)) {
      ++count;
    }
    return count;
  };
  SetFocus(item(IDC_BUSEND));
  press(VK_SPACE);
  loop.runFor(500);
  EXPECT_EQ(results(), 1u);
  press(VK_RETURN);
  loop.runFor(500);
  EXPECT_EQ(results(), 2u);
  SetFocus(item(IDC_EDLOCATION));
  press(VK_RETURN);
  loop.runFor(500);
  EXPECT_EQ(results(), 2u);
  EXPECT_THAT(errors, IsEmpty());
}

// This thread's real messages, handled by the program's loop, until `done` or 10 s.
bool handleMessagesUntil(Win32Loop& messages, const std::function<bool()>& done) {
  const ULONGLONG end = GetTickCount64() + 10000;
  while (!done()) {
    const ULONGLONG now = GetTickCount64();
    if (now >= end) return false;
    messages.waitAndProcess(static_cast<int64_t>(std::min<ULONGLONG>(end - now, 50)));
  }
  return true;
}

// How often this thread wakes for a message within `ms` of real time, each one handled by the
// program's loop.
int wakeUpsWithin(Win32Loop& messages, DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  int wakeUps = 0;
  for (ULONGLONG now; (now = GetTickCount64()) < end;) {
    const DWORD woke = MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(end - now),
                                                   QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woke != WAIT_OBJECT_0) break;
    ++wakeUps;
    messages.processPending();
  }
  return wakeUps;
}

// A hint shows once the pointer rests on its control and goes after its time; from then on the
// resting pointer wakes the program no more. (A tooltip control that watches the pointer itself
// polled it every 100 ms under Wine, and a push button under it every millisecond.)
TEST_F(WindowTest, APointerRestingOnAControlShowsItsHintAndThenWakesNothing) {
  start();
  Win32Loop messages;  // its message handling, as the program has it: the hints follow the pointer
  messages.setInputObserver([this](const MSG& msg) { w->tooltips->relay(msg); });
  SetWindowPos(w->hwnd(), HWND_TOPMOST, 40, 40, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
  const HWND tip = w->tooltips->window();
  SendMessageW(tip, TTM_SETDELAYTIME, TTDT_INITIAL, 20);
  SendMessageW(tip, TTM_SETDELAYTIME, TTDT_AUTOPOP, 300);
  RECT button;
  GetWindowRect(item(IDC_BUEDIT), &button);
  ASSERT_TRUE(handleMessagesUntil(messages, [] { return true; }));
  // As the mouse moves it: an absolute move, in 0..65535 of the screen.
  INPUT move{};
  move.type = INPUT_MOUSE;
  move.mi.dx = MulDiv((button.left + button.right) / 2, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
  move.mi.dy = MulDiv((button.top + button.bottom) / 2, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  ASSERT_EQ(SendInput(1, &move, sizeof move), 1u);
  ASSERT_TRUE(handleMessagesUntil(messages, [&] { return w->tooltips->shown(); }))
      << "no hint came";
  EXPECT_TRUE(IsWindowVisible(tip));
  ASSERT_TRUE(handleMessagesUntil(messages, [&] { return !w->tooltips->shown(); }))
      << "the hint stayed";
  EXPECT_LE(wakeUpsWithin(messages, 1000), 2);
  // Nor has the button asked to hear when the pointer leaves it, which Wine would poll for.
  TRACKMOUSEEVENT tracking{};
  tracking.cbSize = sizeof tracking;
  tracking.dwFlags = TME_QUERY;
  ASSERT_TRUE(TrackMouseEvent(&tracking));
  EXPECT_FALSE(tracking.hwndTrack == item(IDC_BUEDIT) &&
               (tracking.dwFlags & (TME_HOVER | TME_LEAVE)) != 0);
  EXPECT_THAT(errors, IsEmpty());
}

// Counts the dialog boxes (message boxes) this thread opens while it lives, and ends any still
// open after 10 s, so that a box that holds the program fails its test instead of hanging it.
class BoxWatch {
 public:
  BoxWatch() {
    boxes_ = 0;
    heldTooLong_ = false;
    hook_ = SetWindowsHookExW(WH_CBT, onCbt, nullptr, GetCurrentThreadId());
    timer_ = SetTimer(nullptr, 0, 10000, onTimeUp);
  }
  ~BoxWatch() {
    KillTimer(nullptr, timer_);
    UnhookWindowsHookEx(hook_);
  }
  int boxes() const { return boxes_; }
  bool heldTooLong() const { return heldTooLong_; }

 private:
  static bool isBox(HWND w) {
    wchar_t name[16] = {};
    GetClassNameW(w, name, 16);
    return std::wstring(name) == L"#32770";
  }
  static LRESULT CALLBACK onCbt(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && isBox(reinterpret_cast<HWND>(wParam))) ++boxes_;
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  static void CALLBACK onTimeUp(HWND, UINT, UINT_PTR, DWORD) {
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM) {
          if (isBox(w)) {
            heldTooLong_ = true;
            EndDialog(w, IDOK);
          }
          return TRUE;
        },
        0);
  }
  static inline int boxes_ = 0;
  static inline bool heldTooLong_ = false;
  HHOOK hook_;
  UINT_PTR timer_;
};

// An error at the start opens a box; the program's quit, coming while the box is open (closing
// the window, "Exit" in the tray menu), ends the box and the loop, also when a pause inside the
// box's handlers took the quit first.
TEST(ProgramErrors, AnOpenBoxEndsWhenTheProgramQuits) {
  struct Case {
    const char* name;
    bool pauseAfterQuit;
  };
  for (const Case& c : {Case{"quit", false}, Case{"quit, then a pause", true}}) {
    SCOPED_TRACE(c.name);
    Win32Loop loop;
    BoxWatch watch;
    ui::win32::ProgramErrors errors(loop, nullptr, true);
    std::vector<std::string> pane;
    errors.toPane = [&](const std::string& line) { pane.push_back(line); };
    loop.setErrorHandler([&](const std::exception& e) { errors.report(e.what()); });
    loop.post([] { throw std::runtime_error("Unable to write to C:\\TIKLA.INI"); });
    // Runs inside the box's own loop, as a click on the window's close button would.
    loop.post([&] {
      loop.quit();
      if (c.pauseAfterQuit) loop.waitAndProcess(20);
    });
    loop.run();
    EXPECT_EQ(watch.boxes(), 1);
    EXPECT_FALSE(watch.heldTooLong());
    EXPECT_THAT(pane, IsEmpty());
  }
}

// With nobody to see a box, or while the program closes, an error goes to the log pane and the
// event log only.
TEST(ProgramErrors, WithoutADesktopOrWhileClosingTheErrorGoesToThePaneAndTheEventLog) {
  struct Case {
    const char* name;
    bool interactive;
    bool closing;
  };
  for (const Case& c : {Case{"no desktop", false, false}, Case{"closing", true, true}}) {
    SCOPED_TRACE(c.name);
    Win32Loop loop;
    BoxWatch watch;
    ui::win32::ProgramErrors errors(loop, nullptr, c.interactive);
    std::vector<std::string> pane;
    std::vector<std::string> events;
    errors.toPane = [&](const std::string& line) { pane.push_back(line); };
    errors.toEventLog = [&](const std::string& message) { events.push_back(message); };
    if (c.closing) loop.quit();
    errors.report("Unable to write to C:\\TIKLA.INI");
    EXPECT_EQ(watch.boxes(), 0);
    EXPECT_THAT(pane, ElementsAre("Error: Unable to write to C:\\TIKLA.INI"));
    EXPECT_THAT(events, ElementsAre("Unable to write to C:\\TIKLA.INI"));
  }
}

// This process, under Wine on its X display, sits on the visible window station.
TEST(ProgramErrors, TheTestsDesktopIsInteractive) {
  EXPECT_TRUE(ui::win32::InteractiveDesktop());
}

// The history window's span buttons take the keyboard as a dialog's radio buttons do, beside the
// main window's controls: Tab comes to the chosen span's button, an arrow moves round the group and
// chooses the span it comes to; Tab in the main window still moves among its own controls.
TEST_F(WindowTest, TheKeyboardChoosesTheHistoryWindowsSpan) {
  wireHistory();
  startWithLab(0);
  command(IDM_MUHISTORY);
  ASSERT_TRUE(history);
  ASSERT_EQ(history->span(), PlotSpan::kWeek);
  Win32Loop messages;
  messages.addKeyboardWindow(w->hwnd());
  messages.addKeyboardWindow(history->hwnd());
  constexpr int kFirst = ui::win32::Win32HistoryWindow::kFirstSpanButton;
  auto press = [&](UINT key, bool shift = false) { return pressKey(messages, key, shift); };

  SetFocus(history->hwnd());
  EXPECT_EQ(press(VK_TAB), kFirst + 2);
  EXPECT_EQ(press(VK_RIGHT), kFirst + 3);
  EXPECT_EQ(history->span(), PlotSpan::kEverything);
  EXPECT_EQ(press(VK_RIGHT), kFirst);
  EXPECT_EQ(history->span(), PlotSpan::kHour);
  EXPECT_EQ(press(VK_LEFT), kFirst + 3);
  EXPECT_EQ(history->span(), PlotSpan::kEverything);

  SetFocus(item(IDC_EDLOCATION));
  EXPECT_EQ(press(VK_TAB), IDC_EDSERVER);
  // A window no longer served takes no dialog keys.
  messages.removeKeyboardWindow(history->hwnd());
  SetFocus(GetDlgItem(history->hwnd(), kFirst));
  EXPECT_EQ(press(VK_RIGHT), kFirst);
  EXPECT_EQ(history->span(), PlotSpan::kEverything);
}

// Run by screenshot.sh: the window is shown after a reply has been logged, and stays until the
// screen has been captured (the file named by TIKLA_SCREENSHOT_DONE exists) or a minute passed.
TEST_F(WindowTest, HoldForScreenshot) {
  const char* ready = std::getenv("TIKLA_SCREENSHOT_READY");
  const char* done = std::getenv("TIKLA_SCREENSHOT_DONE");
  if (!ready || !done) GTEST_SKIP() << "only for screenshot.sh";
  startWithLab(1500);
  type(IDC_EDLOCATION, "Z\xFCrich");
  click(IDC_BUSEND);
  loop.runFor(500);
  ASSERT_THAT(pane(), HasSubstr("T5="));
  // At its design size, whatever the settings' placement made of it.
  RECT outer{0, 0, Win32MainWindow::kClientWidth, Win32MainWindow::kClientHeight};
  AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongW(w->hwnd(), GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(w->hwnd(), GWL_EXSTYLE)));
  SetWindowPos(w->hwnd(), HWND_TOP, 40, 40, outer.right - outer.left, outer.bottom - outer.top, 0);
  RedrawWindow(w->hwnd(), nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  holdUntilDone(ready, done);
}

// The history window with a week of scripted history, for the README's picture.
TEST_F(WindowTest, HoldHistoryForScreenshot) {
  const char* ready = std::getenv("TIKLA_SCREENSHOT_READY");
  const char* done = std::getenv("TIKLA_SCREENSHOT_DONE");
  if (!ready || !done) GTEST_SKIP() << "only for screenshot.sh";
  wireHistory();
  startWithLab(0);
  scriptAWeek();
  ShowWindow(w->hwnd(), SW_HIDE);
  command(IDM_MUHISTORY);
  ASSERT_TRUE(history);
  SetWindowPos(history->hwnd(), HWND_TOP, 12, 12, 1000, 700, 0);
  // The pointer on one of Zurich's points (where the desktop's own mouse moves find it too).
  const PlotModel& m = history->model();
  const PlotLayout& at = history->layout();
  for (const PlotPoint& p : m.offsets) {
    if (p.series != 1 || p.utc < m.time.min + 4.6) continue;
    POINT pointer{std::lround(PlotX(m.time, at.offsetArea, p.utc)),
                  std::lround(PlotY(m.offset, at.offsetArea, p.value))};
    SendMessageW(history->hwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(pointer.x, pointer.y));
    ClientToScreen(history->hwnd(), &pointer);
    SetCursorPos(pointer.x, pointer.y);
    break;
  }
  ASSERT_THAT(history->hoverText(), HasSubstr("offset"));
  RedrawWindow(history->hwnd(), nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  holdUntilDone(ready, done);
}

}  // namespace
}  // namespace tikla
