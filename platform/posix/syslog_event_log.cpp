/*
 * Sends event reports to syslog: each registered source lowers its name into a tag, opens the log
 * with it under the user facility with the process id, and closes the log when destroyed.
 */
#include "platform/posix/syslog_event_log.h"

#include <syslog.h>

#include <algorithm>
#include <cctype>

namespace tikla {

namespace {

// openlog keeps the pointer to its tag, so the source owns the text while it is registered.
class SyslogSource final : public EventSource {
 public:
  explicit SyslogSource(const std::string& name) : tag_(name) {
    std::transform(tag_.begin(), tag_.end(), tag_.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    openlog(tag_.c_str(), LOG_PID, LOG_USER);
  }
  ~SyslogSource() override { closelog(); }
  SyslogSource(const SyslogSource&) = delete;
  SyslogSource& operator=(const SyslogSource&) = delete;

  // The event id is ignored, and every report counts as delivered.
  bool report(EventType type, uint32_t, const std::string& text) override {
    // Passing the text through "%s" keeps any percent signs in it from being read as format
    // directives.
    syslog(SyslogPriority(type), "%s", text.c_str());
    return true;
  }

 private:
  std::string tag_;
};

}  // namespace

int SyslogPriority(EventType type) {
  switch (type) {
    case EventType::kWarning:
      return LOG_WARNING;
    case EventType::kInformation:
      return LOG_INFO;
    case EventType::kError:
      break;
  }
  // kError, and any value outside the enum, maps to LOG_ERR.
  return LOG_ERR;
}

std::unique_ptr<EventSource> SyslogEventLog::registerSource(const std::string& name) {
  return std::make_unique<SyslogSource>(name);
}

std::unique_ptr<EventLog> makePlatformEventLog() {
  return std::make_unique<SyslogEventLog>();
}

}  // namespace tikla
