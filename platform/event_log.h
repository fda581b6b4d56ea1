#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tikla {

// The kinds of event the log keeps, with their codes in the Windows event log.
enum class EventType : uint16_t { kError = 1, kWarning = 2, kInformation = 4 };

// One registered event source. It is held for one write: dropping the owner releases it.
class EventSource {
 public:
  virtual ~EventSource() = default;
  // Writes one event of category 0 with a single insertion string and no data; false when the
  // log refused it.
  virtual bool report(EventType type, uint32_t id, const std::string& text) = 0;
};

// The system's event log: the Application log on Windows, syslog elsewhere. Texts are in the
// system's ANSI code page, paths UTF-8.
class EventLog {
 public:
  virtual ~EventLog() = default;

  // Registers the event source `name` on this computer; null when that fails.
  virtual std::unique_ptr<EventSource> registerSource(const std::string& name) = 0;

  // Makes the source `name` known to the log's viewer with the message texts of `messageFile`:
  // on Windows the key SYSTEM\CurrentControlSet\Services\Eventlog\Application\<name> under
  // HKEY_LOCAL_MACHINE with the values EventMessageFile and TypesSupported, then a copy of
  // `library` to `messageFile`, replacing an existing file (whether the copy works is not
  // reported). A key or value that cannot be written throws std::runtime_error "Failed to set
  // data for '<value name>'", and nothing is copied. Elsewhere nothing needs installing.
  virtual void installSource(const std::string& name, const std::string& messageFile,
                             const std::string& library) = 0;
};

// This platform's event log (Win32EventLog or SyslogEventLog, as CMake chose).
std::unique_ptr<EventLog> makePlatformEventLog();

}  // namespace tikla
