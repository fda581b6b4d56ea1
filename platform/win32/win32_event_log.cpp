/*
 * Writes events to the Windows Application log and installs a source for it. registerSource opens
 * a system handle and wraps it in Win32EventSource, whose report sends the text as the event's
 * only insertion string. installSource creates the source's registry key under kSourcesKey, stores
 * the message-file path and the supported types, then copies the library to that path. A registry
 * step that fails throws runtime_error, while a failed registration returns null.
 */
#include "platform/win32/win32_event_log.h"

#include <stdexcept>

#include "platform/win32/win32_support.h"

namespace tikla {

namespace {

class Win32EventSource final : public EventSource {
 public:
  explicit Win32EventSource(win32::UniqueEventSource handle) : handle_(std::move(handle)) {}

  // The event type is cast to WORD; category 0, no user SID, one insertion string and no raw data
  // are passed.
  bool report(EventType type, uint32_t id, const std::string& text) override {
    const std::wstring insertion = win32::widenAnsi(text);
    LPCWSTR strings[] = {insertion.c_str()};
    return ReportEventW(handle_.get(), static_cast<WORD>(type), 0, id, nullptr, 1, 0, strings,
                        nullptr) != FALSE;
  }

 private:
  win32::UniqueEventSource handle_;
};

[[noreturn]] void failedToSet(const char* value) {
  throw std::runtime_error(std::string("Failed to set data for '") + value + "'");
}

}  // namespace

std::unique_ptr<EventSource> Win32EventLog::registerSource(const std::string& name) {
  win32::UniqueEventSource handle(RegisterEventSourceW(nullptr, win32::widenAnsi(name).c_str()));
  // Callers must check for null, since a source that cannot be registered throws nothing.
  if (!handle) return nullptr;
  return std::make_unique<Win32EventSource>(std::move(handle));
}

void Win32EventLog::installSource(const std::string& name, const std::string& messageFile,
                                  const std::string& library) {
  const std::wstring path = win32::widenAnsi(messageFile);
  {
    // The key is closed at the end of this block, before the library is copied.
    win32::UniqueKey key;
    // The key is created or, when present, opened for writing under HKEY_LOCAL_MACHINE, which
    // needs administrator rights.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, win32::widenAnsi(kSourcesKey + name).c_str(), 0,
                        nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, key.out(),
                        nullptr) != ERROR_SUCCESS) {
      failedToSet("EventMessageFile");
    }
    // A string value is stored with its terminating zero.
    const auto pathBytes = static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t));
    if (RegSetValueExW(key.get(), L"EventMessageFile", 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(path.c_str()), pathBytes) != ERROR_SUCCESS) {
      failedToSet("EventMessageFile");
    }
    const DWORD types = kTypesSupported;
    if (RegSetValueExW(key.get(), L"TypesSupported", 0, REG_DWORD,
                       reinterpret_cast<const BYTE*>(&types), sizeof types) != ERROR_SUCCESS) {
      failedToSet("TypesSupported");
    }
  }
  // A missing library leaves the entry naming a file that is not there; the viewer then shows
  // the events without their texts.
  CopyFileW(win32::widenAnsi(library).c_str(), path.c_str(), FALSE);
}

std::unique_ptr<EventLog> makePlatformEventLog() {
  return std::make_unique<Win32EventLog>();
}

}  // namespace tikla
