#pragma once

#include <memory>
#include <string>

#include "platform/event_log.h"

namespace tikla {

// The Linux counterpart of the Windows event log: syslog, facility user, each message tagged
// with the source's name in lower case and the process id. Error, warning and information map
// to the priorities err, warning and info. Nothing needs installing.
class SyslogEventLog final : public EventLog {
 public:
  std::unique_ptr<EventSource> registerSource(const std::string& name) override;
  void installSource(const std::string&, const std::string&, const std::string&) override {}
};

// The syslog priority of an event type.
int SyslogPriority(EventType type);

}  // namespace tikla
