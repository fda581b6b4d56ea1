#pragma once

// The one door through which <windows.h> enters the program, with the few helpers every Win32
// file needs: text conversion, the system's error texts, and an owner for system handles.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// Winsock first: <windows.h> must not bring in the old winsock.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

// Declared by the headers only for newer Windows versions than the program asks for; sent where
// the system has per-monitor DPI.
#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

#include <string>
#include <string_view>
#include <utility>

namespace tikla::win32 {

// The program's own text on Windows (the settings file, the log, paths, the window's texts and the
// system's messages) is 8-bit text in the system's ANSI code page, as the files of the earlier
// program are: widenAnsi/narrowAnsi below convert it. UTF-8 is only for text that arrives as
// UTF-8. Invalid sequences become U+FFFD.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

// Text in the system's ANSI code page (what the settings file and the log hold) to wide text and
// back. A character the code page lacks becomes its default character.
std::wstring widenAnsi(std::string_view ansi);
std::string narrowAnsi(std::wstring_view wide);

// The system's message for an error code (Win32 or Winsock), without its closing full stop and
// line end; "Unknown error" when the system has none.
std::string errorMessage(unsigned long code);

// A top-level window that is never shown, of a class of its own with `procedure` (registered at
// the first call for the name): top-level, so that it hears broadcasts such as the session's end
// and resumes, which a message-only window does not. `parameter` reaches WM_NCCREATE. Null when
// the class or the window cannot be made (GetLastError says why).
HWND createHiddenWindow(const wchar_t* className, WNDPROC procedure, void* parameter);

// How each kind of handle is released, and which value means "none".
struct KernelHandleTraits {
  static HANDLE invalid() { return nullptr; }
  static void close(HANDLE h) { CloseHandle(h); }
};
// CreateFile's failure value is INVALID_HANDLE_VALUE, not null.
struct FileHandleTraits {
  static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
  static void close(HANDLE h) { CloseHandle(h); }
};
struct RegistryKeyTraits {
  static HKEY invalid() { return nullptr; }
  static void close(HKEY h) { RegCloseKey(h); }
};
// An event source is registered for one write and then deregistered.
struct EventSourceTraits {
  static HANDLE invalid() { return nullptr; }
  static void close(HANDLE h) { DeregisterEventSource(h); }
};
struct WindowTraits {
  static HWND invalid() { return nullptr; }
  static void close(HWND h) { DestroyWindow(h); }
};
struct IconTraits {
  static HICON invalid() { return nullptr; }
  static void close(HICON h) { DestroyIcon(h); }
};
struct MenuTraits {
  static HMENU invalid() { return nullptr; }
  static void close(HMENU h) { DestroyMenu(h); }
};
struct FontTraits {
  static HFONT invalid() { return nullptr; }
  static void close(HFONT h) { DeleteObject(h); }
};
// A search of FindFirstFileW, ended with FindClose.
struct FindTraits {
  static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
  static void close(HANDLE h) { FindClose(h); }
};
// A window's device context borrowed with GetDC (the screen's for a null window), given back with
// ReleaseDC to the same window.
struct WindowDc {
  HWND window = nullptr;
  HDC dc = nullptr;
  friend bool operator==(const WindowDc&, const WindowDc&) = default;
};
struct WindowDcTraits {
  static WindowDc invalid() { return {}; }
  static void close(WindowDc h) { ReleaseDC(h.window, h.dc); }
};
// An object selected into a device context; the object it replaced goes back in at the end.
struct Selection {
  HDC dc = nullptr;
  HGDIOBJ previous = nullptr;
  friend bool operator==(const Selection&, const Selection&) = default;
};
struct SelectionTraits {
  static Selection invalid() { return {}; }
  static void close(Selection h) { SelectObject(h.dc, h.previous); }
};

// Owns one system handle: released when the owner dies or is given another; moves, never copies.
template <class Traits>
class Unique {
 public:
  using Handle = decltype(Traits::invalid());

  Unique() = default;
  explicit Unique(Handle handle) : handle_(handle) {}
  ~Unique() { reset(); }
  Unique(Unique&& other) noexcept : handle_(other.release()) {}
  Unique& operator=(Unique&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Unique(const Unique&) = delete;
  Unique& operator=(const Unique&) = delete;

  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != Traits::invalid(); }
  // For the calls that return a handle through a pointer (RegCreateKeyExW, ...).
  Handle* out() {
    reset();
    return &handle_;
  }
  Handle release() { return std::exchange(handle_, Traits::invalid()); }
  void reset(Handle handle = Traits::invalid()) {
    const Handle old = std::exchange(handle_, handle);
    if (old != Traits::invalid()) Traits::close(old);
  }

 private:
  Handle handle_ = Traits::invalid();
};

using UniqueHandle = Unique<KernelHandleTraits>;
using UniqueFile = Unique<FileHandleTraits>;
using UniqueKey = Unique<RegistryKeyTraits>;
using UniqueEventSource = Unique<EventSourceTraits>;
using UniqueWindow = Unique<WindowTraits>;
using UniqueIcon = Unique<IconTraits>;
using UniqueMenu = Unique<MenuTraits>;
using UniqueFont = Unique<FontTraits>;
using UniqueFind = Unique<FindTraits>;
using UniqueWindowDc = Unique<WindowDcTraits>;
using UniqueSelection = Unique<SelectionTraits>;

// GetDC(window) with its owner; get().dc is null when the system gave none.
inline UniqueWindowDc getDc(HWND window) {
  const HDC dc = GetDC(window);
  return dc ? UniqueWindowDc(WindowDc{window, dc}) : UniqueWindowDc();
}

// SelectObject(dc, object) until the owner ends; nothing selected for a null dc or object.
inline UniqueSelection selectObject(HDC dc, HGDIOBJ object) {
  if (!dc || !object) return {};
  const HGDIOBJ previous = SelectObject(dc, object);
  return previous && previous != HGDI_ERROR ? UniqueSelection(Selection{dc, previous})
                                            : UniqueSelection();
}

}  // namespace tikla::win32
