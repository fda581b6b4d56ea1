/*
 * Ties native windows to C++ objects. create() passes `this` to CreateWindowExW, and procedure()
 * stores it in the window's user data at WM_NCCREATE. Each later message finds the object there
 * and runs route() inside the loop's dispatch. route() offers child notifications to the
 * NativeWrapper bound to the control by a window property before the window's handleMessage. The
 * link is cleared at WM_NCDESTROY and in the destructor, so later messages get only
 * DefWindowProcW. Helpers for child controls, 8-bit window text and DPI follow.
 */
#include "ui/win32/window_base.h"

#include <stdexcept>

namespace tikla::ui::win32 {

namespace {
// The property under which each control's wrapper pointer is stored; bind, of and unbind all use
// this name.
constexpr wchar_t kWrapperProperty[] = L"TiklaWrapper";

// The child control a notification comes from, when it names one.
HWND sourceOf(HWND parent, UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_COMMAND's lParam is null for menu and accelerator commands, so those find no wrapper.
  // WM_MEASUREITEM carries only the control's identifier, so its handle is looked up among the
  // parent's children.
  switch (message) {
    case WM_COMMAND:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_VSCROLL:
    case WM_HSCROLL:
      return reinterpret_cast<HWND>(lParam);
    case WM_NOTIFY:
      return reinterpret_cast<const NMHDR*>(lParam)->hwndFrom;
    case WM_DRAWITEM: {
      const auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      return draw->CtlType == ODT_MENU ? nullptr : draw->hwndItem;
    }
    case WM_MEASUREITEM: {
      const auto* measure = reinterpret_cast<const MEASUREITEMSTRUCT*>(lParam);
      return measure->CtlType == ODT_MENU ? nullptr
                                          : GetDlgItem(parent, static_cast<int>(measure->CtlID));
    }
    case WM_CONTEXTMENU:
    case WM_SETCURSOR:
      return reinterpret_cast<HWND>(wParam);
    default:
      return nullptr;
  }
}
}  // namespace

NativeWrapper* NativeWrapper::of(HWND control) {
  // A null control, or one never bound, gives null, and route falls through to handleMessage.
  return control ? static_cast<NativeWrapper*>(GetPropW(control, kWrapperProperty)) : nullptr;
}

void NativeWrapper::bind(HWND control, NativeWrapper* wrapper) {
  // The property holds only the raw pointer; nothing here deletes the wrapper.
  SetPropW(control, kWrapperProperty, wrapper);
}

void NativeWrapper::unbind(HWND control) {
  RemovePropW(control, kWrapperProperty);
}

WindowBase::~WindowBase() {
  // With the user data cleared, messages the window still receives after the object is gone find
  // no object and go to DefWindowProcW.
  if (hwnd_) SetWindowLongPtrW(hwnd_.get(), GWLP_USERDATA, 0);
}

void WindowBase::create(const wchar_t* className, const std::wstring& caption, DWORD style,
                        DWORD exStyle, int width, int height, HICON icon) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW cls{};
  // The class is registered only the first time for a name; later windows of that class keep the
  // first one's procedure and icon.
  if (!GetClassInfoExW(instance, className, &cls)) {
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = procedure;
    cls.hInstance = instance;
    cls.lpszClassName = className;
    cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    cls.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    cls.hIcon = icon;
    cls.hIconSm = icon;
    if (!RegisterClassExW(&cls)) {
      throw std::runtime_error("Cannot register the window class: " +
                               tikla::win32::errorMessage(GetLastError()));
    }
  }
  const HWND hwnd = CreateWindowExW(exStyle, className, caption.c_str(), style, CW_USEDEFAULT,
                                    CW_USEDEFAULT, width, height, nullptr, nullptr, instance, this);
  if (!hwnd) {
    throw std::runtime_error("Cannot create the window: " +
                             tikla::win32::errorMessage(GetLastError()));
  }
  // Bound at WM_NCCREATE already.
  if (hwnd_.get() != hwnd) hwnd_.reset(hwnd);
}

LRESULT WindowBase::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd(), message, wParam, lParam);
}

LRESULT WindowBase::route(UINT message, WPARAM wParam, LPARAM lParam) {
  if (NativeWrapper* wrapper = NativeWrapper::of(sourceOf(hwnd(), message, wParam, lParam))) {
    LRESULT result = 0;
    if (wrapper->reflect(message, wParam, lParam, result)) return result;
  }
  return handleMessage(message, wParam, lParam);
}

LRESULT CALLBACK WindowBase::procedure(HWND hwnd, UINT message, WPARAM wParam,
                                       LPARAM lParam) noexcept {
  // WM_NCCREATE is the first message that carries lpCreateParams. Earlier messages find no object
  // at the check below and get default handling.
  if (message == WM_NCCREATE) {
    auto* self = static_cast<WindowBase*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->hwnd_.reset(hwnd);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<WindowBase*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
  // WM_NCDESTROY is the window's last message. release() gives up the handle without destroying
  // it, since the window is already going away.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->hwnd_.release();
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  LRESULT result = 0;
  // Stays true when the handler throws and dispatch returns without finishing the lambda; the
  // message then gets default handling.
  bool failed = true;
  self->loop_.dispatch([&] {
    result = self->route(message, wParam, lParam);
    failed = false;
  });
  return failed ? DefWindowProcW(hwnd, message, wParam, lParam) : result;
}

HWND createChild(HWND parent, const wchar_t* className, const std::wstring& text, DWORD style,
                 DWORD exStyle, int id) {
  // Created at zero position and size, so layout code must place it. The identifier travels in the
  // menu parameter, as child windows require.
  const HWND hwnd = CreateWindowExW(exStyle, className, text.c_str(), WS_CHILD | style, 0, 0, 0, 0,
                                    parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                    GetModuleHandleW(nullptr), nullptr);
  if (!hwnd) {
    throw std::runtime_error("Cannot create a control: " +
                             tikla::win32::errorMessage(GetLastError()));
  }
  return hwnd;
}

std::string windowText(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  // One extra character holds the terminator. The length may overstate the text, so the string is
  // cut to the count actually copied; a failure gives an empty string.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(hwnd, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return tikla::win32::narrowAnsi(text);
}

void setWindowText(HWND hwnd, const std::string& text) {
  SetWindowTextW(hwnd, tikla::win32::widenAnsi(text).c_str());
}

int screenDpi() {
  const auto screen = tikla::win32::getDc(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen.get().dc, LOGPIXELSY) : 0;
  // A missing screen DC, or a zero or negative answer, gives 96.
  return dpi > 0 ? dpi : 96;
}

int windowDpi(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // Looked up once per process; it stays null on systems without the function.
  static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  const UINT dpi = getDpiForWindow && window ? getDpiForWindow(window) : 0;
  return dpi > 0 ? static_cast<int>(dpi) : screenDpi();
}

void TakeSuggestedRect(HWND window, LPARAM lParam) {
  const auto* suggested = reinterpret_cast<const RECT*>(lParam);
  // Width and height come from the corners: left 100 and right 900 give a width of 800.
  SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
               suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace tikla::ui::win32
