#include "ui/win32/main_window.h"

#include <commctrl.h>

#include <algorithm>

#include "app/form_texts.h"
#include "ui/win32/control_ids.h"
#include "ui/win32/resources/resource_ids.h"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace tikla::ui::win32 {

using tikla::win32::UniqueFont;
using tikla::win32::widenAnsi;
namespace texts = tikla::texts;

namespace {

constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_THICKFRAME;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;

// Where the panels' contents sit in the client area: positions inside a panel are relative to it.
constexpr int kServers = 0;                                      // GroupBox1's top
constexpr int kSettings = Win32MainWindow::kServersPanelHeight;  // GroupBox2's top
constexpr int kEditLeft = 16;                                    // gbEdit inside GroupBox1
constexpr int kEditTop = 136;
constexpr int kPaneTop = kSettings + Win32MainWindow::kSettingsPanelHeight;

bool fontInstalled(const wchar_t* face) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(wanted.lfFaceName, face, LF_FACESIZE);
  bool found = false;
  const HDC dc = GetDC(nullptr);
  EnumFontFamiliesExW(
      dc, &wanted,
      [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM flag) -> int {
        *reinterpret_cast<bool*>(flag) = true;
        return 0;
      },
      reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, dc);
  return found;
}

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

}  // namespace

int Win32MainWindow::screenDpi() {
  const HDC dc = GetDC(nullptr);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return dpi > 0 ? dpi : 96;
}

int Win32MainWindow::scale(int designPixels) const {
  return MulDiv(designPixels, dpi_, 96);
}

Win32MainWindow::Icon Win32MainWindow::loadIcon(int size) {
  Icon icon;
  // The program's own icon when the executable carries it, else the system's.
  icon.owned.reset(
      static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_TIKLA),
                                    IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
  icon.handle = icon.owned ? icon.owned.get()
                           : static_cast<HICON>(LoadImageW(nullptr, IDI_APPLICATION, IMAGE_ICON, 0,
                                                           0, LR_DEFAULTSIZE | LR_SHARED));
  return icon;
}

Win32MainWindow::Fonts Win32MainWindow::createFonts() const {
  Fonts fonts;
  if (fontInstalled(L"MS Sans Serif")) {
    fonts.main = makeFont(L"MS Sans Serif", scale(11));
    fonts.link = makeFont(L"MS Sans Serif", scale(12), true);
  } else {
    // The system's dialog font, at the size the system chose for it.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    LOGFONTW font = metrics.lfMessageFont;
    font.lfHeight = MulDiv(font.lfHeight, dpi_, screenDpi());
    fonts.main.reset(CreateFontIndirectW(&font));
    font.lfUnderline = TRUE;
    fonts.link.reset(CreateFontIndirectW(&font));
  }
  fonts.memo = makeFont(L"Courier New", scale(12));
  return fonts;
}

bool Win32MainWindow::createWindow() {
  RECT frame{0, 0, scale(kClientWidth), scale(kClientHeight)};
  AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
  create(TIKLA_MAIN_WINDOW_CLASS, widenAnsi(texts::kWindowCaption), kStyle, kExStyle,
         frame.right - frame.left, frame.bottom - frame.top, bigIcon_.handle);
  SendMessageW(hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_.handle));
  SendMessageW(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_.handle));
  return true;
}

ControlSite Win32MainWindow::site() {
  if (!tooltips) tooltips = std::make_unique<Tooltips>(hwnd());
  return {hwnd(), loop(), *tooltips, fonts_.main.get()};
}

template <typename C>
C& Win32MainWindow::at(C& control, int x, int y, int width, int height) {
  placements_.push_back({[&control](int px, int py, int w, int h) { control.place(px, py, w, h); },
                         control.hwnd(), x, y, width, height});
  return control;
}

Win32MainWindow::Win32MainWindow(EventLoop& loop)
    : WindowBase(loop),
      Label1(site(), IDC_LABEL1, texts::kLocationLabel),
      Label2(site(), IDC_LABEL2, texts::kServerLabel),
      imLogo(site(), IDC_IMLOGO, bigIcon_.handle),
      laBrhm(site(), IDC_LABRHM, texts::kMakerWebAddress, fonts_.link.get()),
      buManual(site(), IDC_BUMANUAL, texts::kManual),
      clbLocation(site(), IDC_CLBLOCATION),
      lbServer(site(), IDC_LBSERVER),
      buEdit(site(), IDC_BUEDIT, "Edit"),
      buClear(site(), IDC_BUCLEAR, "Clear"),
      edLocation(site(), IDC_EDLOCATION),
      edServer(site(), IDC_EDSERVER),
      buDelete(site(), IDC_BUDELETE, "Delete"),
      buInsert(site(), IDC_BUINSERT, "Insert"),
      buAdd(site(), IDC_BUADD, "Add"),
      buReplace(site(), IDC_BUREPLACE, "Replace"),
      buSend(site(), IDC_BUSEND, texts::kTimeRequest),
      laInterval(site(), IDC_LAINTERVAL, texts::kIntervalLabel),
      seInterval(site(), IDC_SEINTERVAL, IDC_SEINTERVAL_SPIN, 1, 999999, 60),
      laCorrection(site(), IDC_LACORRECTION, texts::kCorrectionLabel),
      leCorrection(site(), IDC_LECORRECTION),
      laMax(site(), IDC_LAMAX, texts::kMaxCorrectionLabel),
      seChange(site(), IDC_SECHANGE, IDC_SECHANGE_SPIN, 0, 9999999, 60),
      Label3(site(), IDC_LABEL3, texts::kMaxStratumLabel),
      seStratum(site(), IDC_SESTRATUM, IDC_SESTRATUM_SPIN, 1, 16, 16),
      cbMinimized(site(), IDC_CBMINIMIZED, texts::kMinimized),
      cbBrhm(site(), IDC_CBBRHM, texts::kBrhm),
      cbMD5(site(), IDC_CBMD5, texts::kMd5),
      cbDST(site(), IDC_CBDST, texts::kDst),
      cbEventLog(site(), IDC_CBEVENTLOG, texts::kEventLog),
      buOpen(site(), IDC_BUOPEN, "Start"),
      buClose(site(), IDC_BUCLOSE, "Stop"),
      Memo1(site(), IDC_MEMO1, fonts_.memo.get()),
      // The frames last: below the controls they frame.
      gbEdit(site(), IDC_GBEDIT, texts::kEditPanel),
      GroupBox1(site(), IDC_GROUPBOX1, texts::kServersPanel),
      GroupBox2(site(), IDC_GROUPBOX2, ""),
      poMenu(hwnd()),
      Clear1(*poMenu.add(IDM_CLEAR1, texts::kClear)),
      muSave(*poMenu.add(IDM_MUSAVE, texts::kSaveToFile)),
      muShow(*poMenu.add(IDM_MUSHOW, texts::kShowAllData)),
      muHuge(*poMenu.add(IDM_MUHUGE, texts::kHugeBuffer)),
      poNext((poMenu.add(0, "-"), *poMenu.add(IDM_PONEXT, "xx"))),
      Help1((poMenu.add(0, "-"), *poMenu.add(IDM_HELP1, texts::kHelp))),
      SaveDialog1(hwnd()),
      poTask(hwnd()),
      Restore1(*poTask.add(IDM_RESTORE1, texts::kRestore)),
      Exit1((poTask.add(0, "-"), *poTask.add(IDM_EXIT1, texts::kExit))),
      tbTask(hwnd(), smallIcon_.handle) {
  // Design positions: left, top, width, height in the client area at 96 DPI.
  at(Label1, 152, kServers + 8);
  at(Label2, 344, kServers + 8);
  at(imLogo, 48, kServers + 27, 49, 41);
  at(laBrhm, 8, kServers + 83);
  at(buManual, 44, kServers + 101, 61, 20);
  at(clbLocation, 152, kServers + 24, 169, 113);
  at(lbServer, 344, kServers + 24, 169, 113);
  at(gbEdit, kEditLeft, kServers + kEditTop, 505, 81);
  at(buEdit, kEditLeft + 16, kEditTop + 16, 81, 25);
  at(buClear, kEditLeft + 16, kEditTop + 48, 81, 25);
  at(edLocation, kEditLeft + 136, kEditTop + 20, 169, 21);
  at(edServer, kEditLeft + 328, kEditTop + 20, 169, 21);
  at(buDelete, kEditLeft + 136, kEditTop + 48, 75, 25);
  at(buInsert, kEditLeft + 230, kEditTop + 48, 75, 25);
  at(buAdd, kEditLeft + 328, kEditTop + 48, 75, 25);
  at(buReplace, kEditLeft + 424, kEditTop + 48, 75, 25);

  at(buSend, 22, kSettings + 16, 83, 25);
  at(laInterval, 144, kSettings + 8);
  at(seInterval, 144, kSettings + 24, 65, 22);
  at(laCorrection, 248, kSettings + 8);
  at(leCorrection, 248, kSettings + 24, 73, 21);
  at(laMax, 345, kSettings + 8);
  at(seChange, 344, kSettings + 24, 81, 22);
  at(Label3, 440, kSettings + 8);
  at(seStratum, 440, kSettings + 24, 82, 22);
  at(cbMinimized, 24, kSettings + 58, 105, 17);
  at(cbBrhm, 144, kSettings + 58, 161, 17);
  at(cbMD5, 327, kSettings + 58, 98, 17);
  at(cbDST, 446, kSettings + 58, 72, 17);
  at(cbEventLog, 525, kSettings + 58, 80, 17);
  at(buOpen, 600, kSettings + 5, 44, 25);
  at(buClose, 561, kSettings + 5, 44, 25);

  // Initial states and hints.
  SetDesignStates(controls());
  Memo1.contextMenu = &poMenu;
  tbTask.popupMenu = &poTask;

  // Centred on the screen; a saved placement moves it later.
  RECT rect;
  GetWindowRect(hwnd(), &rect);
  const int w = rect.right - rect.left;
  const int h = rect.bottom - rect.top;
  SetWindowPos(hwnd(), nullptr, (screenWidth() - w) / 2, (screenHeight() - h) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ready_ = true;
  layout();
}

Win32MainWindow::~Win32MainWindow() {
  ready_ = false;
  tray_->setVisible(false);
}

MainWindowControls Win32MainWindow::controls() {
  return {*this,    clbLocation, lbServer,    edLocation, edServer, buEdit,     buClear,
          buDelete, buInsert,    buAdd,       buReplace,  buSend,   seInterval, leCorrection,
          seChange, seStratum,   cbMinimized, cbBrhm,     cbMD5,    cbDST,      cbEventLog,
          buOpen,   buClose,     Memo1,       Clear1,     muSave,   muShow,     muHuge,
          poNext,   Help1,       SaveDialog1};
}

WindowFrameControls Win32MainWindow::frameControls() {
  return {*this, *tray_, Restore1, Exit1, laBrhm, buManual};
}

void Win32MainWindow::applyFonts() {
  for (const Placement& p : placements_) {
    SendMessageW(p.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(fonts_.main.get()), FALSE);
  }
  for (HWND h :
       {GroupBox1.hwnd(), GroupBox2.hwnd(), seInterval.spin(), seChange.spin(), seStratum.spin()}) {
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(fonts_.main.get()), FALSE);
  }
  SendMessageW(laBrhm.hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(fonts_.link.get()), FALSE);
  SendMessageW(Memo1.hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(fonts_.memo.get()), FALSE);
  clbLocation.fitRowHeight();
}

void Win32MainWindow::layout() {
  if (!ready_) return;
  RECT client;
  GetClientRect(hwnd(), &client);
  const HDC dc = GetDC(hwnd());
  for (const Placement& p : placements_) {
    int w = scale(p.width);
    int h = scale(p.height);
    if (p.width == 0) {  // a label: as large as its text
      const auto font = reinterpret_cast<HFONT>(SendMessageW(p.hwnd, WM_GETFONT, 0, 0));
      const HGDIOBJ old = SelectObject(dc, font);
      const int length = GetWindowTextLengthW(p.hwnd);
      std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
      GetWindowTextW(p.hwnd, text.data(), length + 1);
      SIZE size{};
      GetTextExtentPoint32W(dc, text.c_str(), length, &size);
      SelectObject(dc, old);
      // A little room: a static control clips its text at its edge.
      w = size.cx + scale(4);
      h = size.cy;
    }
    p.place(scale(p.x), scale(p.y), w, h);
  }
  ReleaseDC(hwnd(), dc);
  const int width = client.right;
  GroupBox1.place(0, scale(kServers), width, scale(kServersPanelHeight));
  GroupBox2.place(0, scale(kSettings), width, scale(kSettingsPanelHeight));
  Memo1.place(0, scale(kPaneTop), width, std::max<int>(client.bottom - scale(kPaneTop), 0));
}

void Win32MainWindow::pressFocusedButton() {
  HWND focus = GetFocus();
  if (focus == nullptr || !IsChild(hwnd(), focus)) return;
  wchar_t name[16] = {};
  GetClassNameW(focus, name, 16);
  const auto type = GetWindowLongW(focus, GWL_STYLE) & BS_TYPEMASK;
  if (_wcsicmp(name, WC_BUTTONW) == 0 && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON)) {
    SendMessageW(focus, BM_CLICK, 0, 0);
  }
}

LRESULT Win32MainWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!ready_) return WindowBase::handleMessage(message, wParam, lParam);
  if (message == taskbarCreated_) {
    tbTask.shellRestarted();
    return 0;
  }
  switch (message) {
    case WM_SIZE:
      if (wParam == SIZE_MINIMIZED) {
        if (onMinimize) onMinimize();
      } else {
        layout();
      }
      return 0;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      info->ptMinTrackSize = {scale(kMinimumSize), scale(kMinimumSize)};
      return 0;
    }
    case WM_CLOSE:
      if (onClose) onClose();
      return 0;
    case WM_COMMAND:
      if (lParam == 0 && HIWORD(wParam) == 0) {
        const int id = LOWORD(wParam);
        // Enter, passed on by the loop's dialog-box keyboard handling: the focused push button
        // is pressed, as a dialog box's focused button is its default one.
        if (id == IDOK) {
          pressFocusedButton();
          return 0;
        }
        // Menu items: whether chosen in the open menu or sent by another program.
        if (poMenu.command(id) || poTask.command(id)) return 0;
      }
      break;
    case Win32TrayIcon::kCallbackMessage:
      tbTask.handleCallback(lParam);
      return 0;
    case WM_DPICHANGED: {
      dpi_ = HIWORD(wParam);
      fonts_ = createFonts();
      applyFonts();
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(hwnd(), nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      layout();
      return 0;
    }
    default:
      break;
  }
  return WindowBase::handleMessage(message, wParam, lParam);
}

void Win32MainWindow::showError(const std::string& message) {
  MessageBoxW(hwnd(), widenAnsi(message).c_str(), widenAnsi(texts::kApplicationTitle).c_str(),
              MB_OK | MB_ICONERROR);
}

RECT Win32MainWindow::normalRect() const {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  GetWindowPlacement(hwnd(), &placement);
  return placement.rcNormalPosition;
}

void Win32MainWindow::setNormalRect(const RECT& rect) {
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
  r.right = r.left + std::max(width, scale(kMinimumSize));
  setNormalRect(r);
}

void Win32MainWindow::setHeight(int height) {
  RECT r = normalRect();
  r.bottom = r.top + std::max(height, scale(kMinimumSize));
  setNormalRect(r);
}

int Win32MainWindow::screenWidth() const {
  return GetSystemMetrics(SM_CXSCREEN);
}

int Win32MainWindow::screenHeight() const {
  return GetSystemMetrics(SM_CYSCREEN);
}

void Win32MainWindow::showNormal() {
  tray_->setVisible(false);
  ShowWindow(hwnd(), IsIconic(hwnd()) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(hwnd());
}

void Win32MainWindow::showInTray() {
  tray_->setVisible(true);
  // Hidden, the window has no taskbar button; it stays minimised when it was.
  ShowWindow(hwnd(), SW_HIDE);
}

void Win32MainWindow::close() {
  PostMessageW(hwnd(), WM_CLOSE, 0, 0);
}

}  // namespace tikla::ui::win32
