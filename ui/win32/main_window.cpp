/*
 * Builds the program's main window from the form's design table on native Win32 controls. Fonts
 * and icons are made at the window's DPI, then each control and menu item is created in a fixed
 * order. Each control's design place is kept in placements_, which layout() and applyFonts() go
 * over on resizes and DPI changes. Until the constructor sets ready_, layout() does nothing and
 * handleMessage passes every message to the base class. The window also finds another instance's
 * main window by its class and asks it, through a registered message, to come forward. It exposes
 * its restored rectangle as left, top, width and height for the stored placement.
 */
#include "ui/win32/main_window.h"

#include <commctrl.h>

#include <algorithm>
#include <utility>

#include "app/form_texts.h"
#include "ui/win32/control_ids.h"
#include "ui/win32/resources/resource_ids.h"

namespace tikla::ui::win32 {

using tikla::win32::UniqueFont;
using tikla::win32::widenAnsi;
namespace texts = tikla::texts;

namespace {

// There is no maximise box. The same style is used to create the window and to work out its frame
// size in screen(), so the two must stay equal.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_THICKFRAME;
// Lets the dialog-box keyboard handling move focus into the window's child controls.
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;

// Every caption, place, bound and first state comes from the form's design table.
constexpr const form::MainFormDesign& d = form::kMainForm;

// Compares code point by code point, widening each narrow character. The loop runs while either
// string goes on, so strings of different length differ: L"ab" against "abc" meets L'\0' against
// 'c' and returns false. Being constexpr, it can run inside the static_assert below.
constexpr bool sameText(const wchar_t* wide, const char* narrow) {
  for (; *wide != L'\0' || *narrow != '\0'; ++wide, ++narrow) {
    if (*wide != static_cast<wchar_t>(*narrow)) return false;
  }
  return true;
}
static_assert(sameText(TIKLA_MAIN_WINDOW_CAPTION, form::kMainForm.foMain.caption),
              "the caption programs find the window by is the window's caption");

// An item of a menu as the table designs it, with the separator line above it.
Win32MenuItem& addItem(Win32PopupMenu& menu, int id, const form::MenuItemDesign& item) {
  // The separator is a menu item of its own with id 0 and caption "-", added just before the
  // designed item.
  if (item.separated) menu.add(0, "-");
  return *menu.add(id, item.caption);
}

// Enumerates the font families that match the face name. The callback sets the flag and returns 0,
// which ends the enumeration at the first match; with no match, found stays false.
bool fontInstalled(const wchar_t* face) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(wanted.lfFaceName, face, LF_FACESIZE);
  bool found = false;
  const auto screen = tikla::win32::getDc(nullptr);
  EnumFontFamiliesExW(
      screen.get().dc, &wanted,
      [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM flag) -> int {
        *reinterpret_cast<bool*>(flag) = true;
        return 0;
      },
      reinterpret_cast<LPARAM>(&found), 0);
  return found;
}

// A negative lfHeight asks GDI for the character height rather than the cell height. scale(11) at
// 144 DPI is 17 (16.5 rounded), so lfHeight becomes -17.
UniqueFont makeFont(const wchar_t* face, int height, bool underline = false) {
  LOGFONTW font{};
  font.lfHeight = -height;
  font.lfWeight = FW_NORMAL;
  font.lfUnderline = underline ? TRUE : FALSE;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = DEFAULT_QUALITY;
  lstrcpynW(font.lfFaceName, face, LF_FACESIZE);
  return UniqueFont(CreateFontIndirectW(&font));
}

// A function of user32 that older systems lack, looked up once.
template <typename F>
F user32Function(const char* name) {
  // user32 is already loaded in a windowed process, so it is only looked up, never loaded. A
  // missing module or function gives nullptr, which callers test before use. The cast through
  // void* turns FARPROC into F.
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(user32, name)))
                : nullptr;
}

using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

ScreenRect fromRect(const RECT& r) {
  return {r.left, r.top, r.right, r.bottom};
}

}  // namespace

// Widening an empty rectangle by the frame gives the frame's thickness. If it becomes
// {-8,-31,8,8}, frameWidth is 16 and frameHeight 39. The DPI-aware call uses the window's DPI;
// without it, the system's metrics are used.
WindowScreen Win32MainWindow::screen() const {
  WindowScreen screen;
  screen.dpi = dpi_;
  // Static: the lookup happens once per process.
  static const auto adjustForDpi =
      user32Function<AdjustWindowRectExForDpiFn>("AdjustWindowRectExForDpi");
  RECT frame{0, 0, 0, 0};
  if (adjustForDpi) {
    adjustForDpi(&frame, kStyle, FALSE, kExStyle, static_cast<UINT>(dpi_));
  } else {
    AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
  }
  screen.frameWidth = frame.right - frame.left;
  screen.frameHeight = frame.bottom - frame.top;
  // The monitor the window is on first: a window without a stored placement opens there.
  const HMONITOR own = MonitorFromWindow(hwnd(), MONITOR_DEFAULTTOPRIMARY);
  struct Found {
    HMONITOR own;
    std::vector<Monitor>* monitors;
  } found{own, &screen.monitors};
  // Each monitor goes into the list, and the window's own monitor is inserted at the front, so
  // monitors[0] is always that one. The others follow in enumeration order, and a monitor whose
  // information can't be read is left out.
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
        auto* f = reinterpret_cast<Found*>(data);
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (!GetMonitorInfoW(monitor, &info)) return TRUE;
        const Monitor m{fromRect(info.rcMonitor), fromRect(info.rcWork)};
        if (monitor == f->own) {
          f->monitors->insert(f->monitors->begin(), m);
        } else {
          f->monitors->push_back(m);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  // With no monitor enumerated, one entry stands for the whole primary screen with the system's
  // work area.
  if (screen.monitors.empty()) {
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    const ScreenRect all = fromRect(work);
    // work is overwritten here, so all has already taken the screen's bounds.
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    screen.monitors.push_back({all, fromRect(work)});
  }
  return screen;
}

// MulDiv rounds to the nearest pixel: 11 design pixels at 120 DPI is 13.75, which gives 14.
int Win32MainWindow::scale(int designPixels) const {
  return MulDiv(designPixels, dpi_, 96);
}

Win32MainWindow::Icon Win32MainWindow::loadIcon(int size) {
  Icon icon;
  // The program's own icon when the executable carries it, else the system's.
  icon.owned.reset(
      static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_TIKLA),
                                    IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
  // The system icon is loaded shared and not put in owned, so nothing destroys it; only the
  // executable's own icon is owned and released.
  icon.handle = icon.owned ? icon.owned.get()
                           : static_cast<HICON>(LoadImageW(nullptr, IDI_APPLICATION, IMAGE_ICON, 0,
                                                           0, LR_DEFAULTSIZE | LR_SHARED));
  return icon;
}

Win32MainWindow::Fonts Win32MainWindow::createFonts() const {
  Fonts fonts;
  // MS Sans Serif when installed, the link font 1 design pixel larger and underlined. Otherwise
  // the system message font is used, rescaled from the screen's DPI to the window's.
  if (fontInstalled(L"MS Sans Serif")) {
    fonts.main = makeFont(L"MS Sans Serif", scale(11));
    fonts.link = makeFont(L"MS Sans Serif", scale(12), true);
  } else {
    // The system's dialog font, at the size the system chose for it.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    LOGFONTW font = metrics.lfMessageFont;
    // A message font of -12 at a screen of 96 DPI becomes -18 for a window at 144 DPI.
    font.lfHeight = MulDiv(font.lfHeight, dpi_, screenDpi());
    fonts.main.reset(CreateFontIndirectW(&font));
    font.lfUnderline = TRUE;
    fonts.link.reset(CreateFontIndirectW(&font));
  }
  // The log pane always uses a fixed-pitch font, whichever branch was taken.
  fonts.memo = makeFont(L"Courier New", scale(12));
  return fonts;
}

// Creates the window at the design client size scaled to dpi_ plus the frame, then sets both
// taskbar icons. It always returns true.
bool Win32MainWindow::createWindow() {
  RECT frame{0, 0, scale(kClientWidth), scale(kClientHeight)};
  AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
  create(TIKLA_MAIN_WINDOW_CLASS, widenAnsi(d.foMain.caption), kStyle, kExStyle,
         frame.right - frame.left, frame.bottom - frame.top, bigIcon_.handle);
  SendMessageW(hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_.handle));
  SendMessageW(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_.handle));
  // Per-monitor aware, the window has the DPI of the monitor it opened on, which may not be the
  // system's: the controls are made at the window's.
  if (const int dpi = windowDpi(hwnd()); dpi != dpi_) {
    dpi_ = dpi;
    fonts_ = createFonts();
  }
  return true;
}

// Each control's constructor calls this. The first call makes the one Tooltips that all controls
// then share.
ControlSite Win32MainWindow::site() {
  if (!tooltips) tooltips = std::make_unique<Tooltips>(hwnd());
  return {hwnd(), loop(), *tooltips, fonts_.main.get()};
}

// Collects the control's own window and its extra parts, such as a spin edit's buttons, so
// applyFonts reaches them all. The requires-expression reads stretch only from design types that
// have it; the others get None. The lambda holds the control by reference, which holds because the
// control is a member living as long as placements_.
template <typename C, typename Design>
void Win32MainWindow::at(C& control, const Design& design) {
  std::vector<HWND> windows{control.hwnd()};
  windows.insert(windows.end(), control.parts().begin(), control.parts().end());
  form::Stretch stretch = form::Stretch::None;
  if constexpr (requires { design.stretch; }) stretch = design.stretch;
  placements_.push_back({[&control](int x, int y, int w, int h) { control.place(x, y, w, h); },
                         std::move(windows), design.place, stretch});
}

// Members are built in the order listed. Menu items are added to their menus in this order, so it
// is the order they appear in.
Win32MainWindow::Win32MainWindow(EventLoop& loop)
    : WindowBase(loop),
      Label1(site(), IDC_LABEL1, d.Label1.caption),
      Label2(site(), IDC_LABEL2, d.Label2.caption),
      imLogo(site(), IDC_IMLOGO, bigIcon_.handle),
      laBrhm(site(), IDC_LABRHM, d.laBrhm.caption, fonts_.link.get()),
      buManual(site(), IDC_BUMANUAL, d.buManual.caption),
      clbLocation(site(), IDC_CLBLOCATION),
      lbServer(site(), IDC_LBSERVER),
      buEdit(site(), IDC_BUEDIT, d.buEdit.caption),
      buClear(site(), IDC_BUCLEAR, d.buClear.caption),
      edLocation(site(), IDC_EDLOCATION),
      edServer(site(), IDC_EDSERVER),
      buDelete(site(), IDC_BUDELETE, d.buDelete.caption),
      buInsert(site(), IDC_BUINSERT, d.buInsert.caption),
      buAdd(site(), IDC_BUADD, d.buAdd.caption),
      buReplace(site(), IDC_BUREPLACE, d.buReplace.caption),
      buSend(site(), IDC_BUSEND, d.buSend.caption),
      laInterval(site(), IDC_LAINTERVAL, d.laInterval.caption),
      seInterval(site(), IDC_SEINTERVAL, IDC_SEINTERVAL_SPIN, d.seInterval.minValue,
                 d.seInterval.maxValue, d.seInterval.value),
      laCorrection(site(), IDC_LACORRECTION, d.laCorrection.caption),
      leCorrection(site(), IDC_LECORRECTION),
      laMax(site(), IDC_LAMAX, d.laMax.caption),
      seChange(site(), IDC_SECHANGE, IDC_SECHANGE_SPIN, d.seChange.minValue, d.seChange.maxValue,
               d.seChange.value),
      Label3(site(), IDC_LABEL3, d.Label3.caption),
      seStratum(site(), IDC_SESTRATUM, IDC_SESTRATUM_SPIN, d.seStratum.minValue,
                d.seStratum.maxValue, d.seStratum.value),
      cbMinimized(site(), IDC_CBMINIMIZED, d.cbMinimized.caption),
      cbBrhm(site(), IDC_CBBRHM, d.cbBrhm.caption),
      cbMD5(site(), IDC_CBMD5, d.cbMD5.caption),
      cbDST(site(), IDC_CBDST, d.cbDST.caption),
      cbEventLog(site(), IDC_CBEVENTLOG, d.cbEventLog.caption),
      buOpen(site(), IDC_BUOPEN, d.buOpen.caption),
      buClose(site(), IDC_BUCLOSE, d.buClose.caption),
      Memo1(site(), IDC_MEMO1, fonts_.memo.get()),
      sbStatus(site(), IDC_SBSTATUS),
      // The frames last: below the controls they frame.
      gbEdit(site(), IDC_GBEDIT, d.gbEdit.caption),
      GroupBox1(site(), IDC_GROUPBOX1, d.GroupBox1.caption),
      GroupBox2(site(), IDC_GROUPBOX2, d.GroupBox2.caption),
      poMenu(hwnd()),
      Clear1(addItem(poMenu, IDM_CLEAR1, d.Clear1)),
      muSave(addItem(poMenu, IDM_MUSAVE, d.muSave)),
      muShow(addItem(poMenu, IDM_MUSHOW, d.muShow)),
      muHuge(addItem(poMenu, IDM_MUHUGE, d.muHuge)),
      muHistory(addItem(poMenu, IDM_MUHISTORY, d.muHistory)),
      poNext(addItem(poMenu, IDM_PONEXT, d.poNext)),
      Help1(addItem(poMenu, IDM_HELP1, d.Help1)),
      SaveDialog1(hwnd()),
      poTask(hwnd()),
      TimeRequest1(addItem(poTask, IDM_TIMEREQUEST1, d.TimeRequest1)),
      History1(addItem(poTask, IDM_HISTORY1, d.History1)),
      Restore1(addItem(poTask, IDM_RESTORE1, d.Restore1)),
      Exit1(addItem(poTask, IDM_EXIT1, d.Exit1)),
      tbTask(hwnd(), smallIcon_.handle) {
  // The layout: every control at its place in the table.
  at(Label1, d.Label1);
  at(Label2, d.Label2);
  at(imLogo, d.imLogo);
  at(laBrhm, d.laBrhm);
  at(buManual, d.buManual);
  at(clbLocation, d.clbLocation);
  at(lbServer, d.lbServer);
  at(buEdit, d.buEdit);
  at(buClear, d.buClear);
  at(edLocation, d.edLocation);
  at(edServer, d.edServer);
  at(buDelete, d.buDelete);
  at(buInsert, d.buInsert);
  at(buAdd, d.buAdd);
  at(buReplace, d.buReplace);
  at(buSend, d.buSend);
  at(laInterval, d.laInterval);
  at(seInterval, d.seInterval);
  at(laCorrection, d.laCorrection);
  at(leCorrection, d.leCorrection);
  at(laMax, d.laMax);
  at(seChange, d.seChange);
  at(Label3, d.Label3);
  at(seStratum, d.seStratum);
  at(cbMinimized, d.cbMinimized);
  at(cbBrhm, d.cbBrhm);
  at(cbMD5, d.cbMD5);
  at(cbDST, d.cbDST);
  at(cbEventLog, d.cbEventLog);
  at(buOpen, d.buOpen);
  at(buClose, d.buClose);
  at(Memo1, d.Memo1);
  // The group boxes get placed like the other controls and are stretched only if their design asks
  // for it.
  at(gbEdit, d.gbEdit);
  at(GroupBox1, d.GroupBox1);
  at(GroupBox2, d.GroupBox2);

  // First states and hints.
  SetDesignStates(controls());
  // The log pane and the tray icon show these popups on a right click; both menus are members
  // living as long as the controls.
  Memo1.contextMenu = &poMenu;
  tbTask.popupMenu = &poTask;

  // The design size for the DPI, centred on the work area; a stored placement moves it later.
  const ScreenRect fitted = FittedMainWindow({kClientWidth, kClientHeight, kMinimumSize}, screen());
  SetWindowPos(hwnd(), nullptr, fitted.left, fitted.top, fitted.width(), fitted.height(),
               SWP_NOZORDER | SWP_NOACTIVATE);
  // Only from here do layout() and handleMessage act. WM_SIZE messages sent during creation would
  // otherwise place controls from a half-filled placements_.
  ready_ = true;
  layout();
}

Win32MainWindow::~Win32MainWindow() {
  // Cleared first, so messages arriving while members are torn down go straight to the base class.
  ready_ = false;
  // Hidden so the tray icon does not stay in the notification area once the window is gone.
  tray_->setVisible(false);
}

MainWindowControls Win32MainWindow::controls() {
  return BindMainWindowControls(*this, *this);
}

WindowFrameControls Win32MainWindow::frameControls() {
  return BindWindowFrameControls(*this, *this, *tray_);
}

// Every placed window gets the main font first; the link label and the log pane are then given
// their own fonts, so this order matters. FALSE skips the redraw, since the caller lays out
// afterwards.
void Win32MainWindow::applyFonts() {
  for (const Placement& p : placements_) {
    for (HWND h : p.windows) {
      SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(fonts_.main.get()), FALSE);
    }
  }
  SendMessageW(laBrhm.hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(fonts_.link.get()), FALSE);
  SendMessageW(Memo1.hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(fonts_.memo.get()), FALSE);
  // The location list's row height depends on its font, so it is fitted after the font changes.
  clbLocation.fitRowHeight();
}

void Win32MainWindow::layout() {
  if (!ready_) return;
  RECT client;
  GetClientRect(hwnd(), &client);
  // The status bar along the bottom edge; the log pane ends above it.
  const form::StatusBarDesign& bar = form::kMainForm.sbStatus;
  // place returns the status bar's height, which is taken off the client area so the stretched log
  // pane ends above the bar.
  client.bottom -= sbStatus.place(scale(bar.stateWidth), scale(bar.lastSyncWidth));
  const auto dc = tikla::win32::getDc(hwnd());
  for (const Placement& p : placements_) {
    const int x = scale(p.at.x);
    const int y = scale(p.at.y);
    int w = scale(p.at.width);
    int h = scale(p.at.height);
    // A stretched control reaches the client's right edge: with the client right at 600 and x at
    // 8, w is 592. Only WidthAndHeight also reaches the bottom, and a negative height becomes 0.
    if (p.stretch != form::Stretch::None) w = client.right - x;
    if (p.stretch == form::Stretch::WidthAndHeight) h = std::max<int>(client.bottom - y, 0);
    // A design width of 0 marks a label sized to its text in its own font. This needs the screen
    // DC; without it the label keeps its design size.
    if (p.at.width == 0 && dc) {  // a label: as large as its text
      const HWND label = p.windows.front();
      const auto font = reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0));
      const auto selected = tikla::win32::selectObject(dc.get().dc, font);
      const int length = GetWindowTextLengthW(label);
      // One extra character for the terminator that GetWindowTextW writes.
      std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
      GetWindowTextW(label, text.data(), length + 1);
      SIZE size{};
      GetTextExtentPoint32W(dc.get().dc, text.c_str(), length, &size);
      // A little room: a static control clips its text at its edge.
      w = size.cx + scale(4);
      h = size.cy;
    }
    p.place(x, y, w, h);
  }
}

// Only the correction field and the three spin edits commit typed text. The result tells the Enter
// handler that the key was used and no button must be pressed.
bool Win32MainWindow::finishTyping() {
  const HWND focus = GetFocus();
  if (focus == nullptr) return false;
  if (focus == leCorrection.hwnd()) {
    leCorrection.finishTyping();
    return true;
  }
  for (Win32SpinEdit* field : {&seInterval, &seChange, &seStratum}) {
    if (focus == field->hwnd()) {
      field->finishTyping();
      return true;
    }
  }
  return false;
}

void Win32MainWindow::pressFocusedButton() {
  HWND focus = GetFocus();
  // Only controls of this window are pressed, never a focused window elsewhere.
  if (focus == nullptr || !IsChild(hwnd(), focus)) return;
  wchar_t name[16] = {};
  GetClassNameW(focus, name, 16);
  const auto type = GetWindowLongW(focus, GWL_STYLE) & BS_TYPEMASK;
  // Check boxes and group boxes share the Button class, so the style check restricts the click to
  // push buttons. The class name is compared without case.
  if (_wcsicmp(name, WC_BUTTONW) == 0 && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON)) {
    SendMessageW(focus, BM_CLICK, 0, 0);
  }
}

LRESULT Win32MainWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!ready_) return WindowBase::handleMessage(message, wParam, lParam);
  // taskbarCreated_ arrives when the shell restarts; the tray icon has to be added again.
  if (message == taskbarCreated_) {
    tbTask.shellRestarted();
    return 0;
  }
  // Answers 1 only when a handler is set. showRunningInstance counts only 1 as success, so an
  // instance still starting, whose handler is not yet set, answers 0 and the search moves on.
  if (message == showRequestMessage()) {
    if (!onShowRequest) return 0;
    onShowRequest();
    return 1;
  }
  switch (message) {
    case WM_SIZE:
      // A minimised window has an empty client area, so it is not laid out; onMinimize decides
      // what minimising means.
      if (wParam == SIZE_MINIMIZED) {
        if (onMinimize) onMinimize();
      } else {
        layout();
      }
      return 0;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      // The smallest size the operator can drag the outer window to, the same on both axes.
      info->ptMinTrackSize = {scale(kMinimumSize), scale(kMinimumSize)};
      return 0;
    }
    case WM_CLOSE:
      // Returns without the default handling, so the window is not destroyed here; onClose decides
      // what closing does.
      if (onClose) onClose();
      return 0;
    case WM_COMMAND:
      // Zero in lParam and in the high word means a menu command rather than a control's
      // notification or an accelerator.
      if (lParam == 0 && HIWORD(wParam) == 0) {
        const int id = LOWORD(wParam);
        // Enter, passed on by the loop's dialog-box keyboard handling: the focused push button
        // is pressed, as a dialog box's focused button is its default one.
        if (id == IDOK) {
          if (!finishTyping()) pressFocusedButton();
          return 0;
        }
        // Menu items: whether chosen in the open menu or sent by another program.
        if (poMenu.command(id) || poTask.command(id)) return 0;
      }
      break;
    case WM_VSCROLL:
      // An up-down button let go: the value it left in its field is complete.
      if (LOWORD(wParam) == SB_ENDSCROLL) {
        for (Win32SpinEdit* field : {&seInterval, &seChange, &seStratum}) {
          if (reinterpret_cast<HWND>(lParam) == field->spin()) field->finishTyping();
        }
        return 0;
      }
      break;
    case Win32TrayIcon::kCallbackMessage:
      tbTask.handleCallback(lParam);
      return 0;
    case WM_DPICHANGED: {
      // The high word is the new vertical DPI. The old fonts stay alive in old until this case
      // ends, after applyFonts has replaced them.
      dpi_ = HIWORD(wParam);
      // The controls take the new fonts before the old ones are deleted: a control never draws
      // with a deleted font.
      const Fonts old = std::exchange(fonts_, createFonts());
      applyFonts();
      // lParam carries the window rectangle the system suggests for the new DPI.
      TakeSuggestedRect(hwnd(), lParam);
      layout();
      return 0;
    }
    default:
      break;
  }
  return WindowBase::handleMessage(message, wParam, lParam);
}

UINT Win32MainWindow::showRequestMessage() {
  // Registered once per process. The same string gives the same message number in every process,
  // so the instances understand each other.
  static const UINT message = RegisterWindowMessageW(L"Tikla: show the main window");
  return message;
}

bool Win32MainWindow::showRunningInstance() const {
  // Every other main window of the program (hidden ones too: the running instance may live in the
  // notification area), until one answers.
  struct Search {
    HWND own;
    std::vector<HWND> found;
  } search{hwnd(), {}};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        wchar_t name[64] = {};
        if (window != s->own && GetClassNameW(window, name, 64) > 0 &&
            wcscmp(name, TIKLA_MAIN_WINDOW_CLASS) == 0) {
          s->found.push_back(window);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  for (HWND window : search.found) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // This process was just started by the operator and may give the foreground away.
    AllowSetForegroundWindow(process);
    DWORD_PTR answer = 0;
    // Sent, not posted: the window is in front before this process ends.
    if (SendMessageTimeoutW(window, showRequestMessage(), 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, 5000,
                            &answer) != 0 &&
        answer == 1) {
      return true;
    }
  }
  return false;
}

void Win32MainWindow::showError(const std::string& message) {
  MessageBoxW(hwnd(), widenAnsi(message).c_str(), widenAnsi(texts::kApplicationTitle).c_str(),
              MB_OK | MB_ICONERROR);
}

// The restored position, even while the window is minimised or maximised; all the getters below
// read it, so a stored placement is always the normal one.
RECT Win32MainWindow::normalRect() const {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  GetWindowPlacement(hwnd(), &placement);
  return placement.rcNormalPosition;
}

void Win32MainWindow::setNormalRect(const RECT& rect) {
  // Moving a minimised window would move its icon, so only the placement's normal rectangle
  // changes. A visible minimised window stays minimised and inactive, and a hidden one, in the
  // tray, stays hidden.
  if (IsIconic(hwnd())) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    GetWindowPlacement(hwnd(), &placement);
    placement.rcNormalPosition = rect;
    placement.showCmd = IsWindowVisible(hwnd()) ? SW_SHOWMINNOACTIVE : SW_HIDE;
    SetWindowPlacement(hwnd(), &placement);
    return;
  }
  SetWindowPos(hwnd(), nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

int Win32MainWindow::left() const {
  return normalRect().left;
}
int Win32MainWindow::top() const {
  return normalRect().top;
}
int Win32MainWindow::width() const {
  const RECT r = normalRect();
  return r.right - r.left;
}
int Win32MainWindow::height() const {
  const RECT r = normalRect();
  return r.bottom - r.top;
}

// Moves the rectangle sideways and keeps its size; setTop does the same vertically.
void Win32MainWindow::setLeft(int left) {
  RECT r = normalRect();
  OffsetRect(&r, left - r.left, 0);
  setNormalRect(r);
}

void Win32MainWindow::setTop(int top) {
  RECT r = normalRect();
  OffsetRect(&r, 0, top - r.top);
  setNormalRect(r);
}

void Win32MainWindow::setWidth(int width) {
  RECT r = normalRect();
  // The width never goes below the scaled minimum: if that is 300 pixels, a stored 250 becomes
  // 300.
  r.right = r.left + std::max(width, scale(kMinimumSize));
  setNormalRect(r);
}

void Win32MainWindow::setHeight(int height) {
  RECT r = normalRect();
  r.bottom = r.top + std::max(height, scale(kMinimumSize));
  setNormalRect(r);
}

void Win32MainWindow::showNormal() {
  tray_->setVisible(false);
  // A minimised window has to be restored, not merely shown, to come back at its normal size.
  ShowWindow(hwnd(), IsIconic(hwnd()) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(hwnd());
}

void Win32MainWindow::showInTray() {
  tray_->setVisible(true);
  // Hidden, the window has no taskbar button; it stays minimised when it was.
  ShowWindow(hwnd(), SW_HIDE);
}

void Win32MainWindow::close() {
  // Posted, so the close runs later from the loop through handleMessage and onClose, not inside
  // the caller's handler.
  PostMessageW(hwnd(), WM_CLOSE, 0, 0);
}

}  // namespace tikla::ui::win32
