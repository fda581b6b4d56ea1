#pragma once

#include <memory>
#include <string>

#include "platform/event_log.h"

namespace tikla {

// The Windows Application event log (RegisterEventSourceW, ReportEventW, DeregisterEventSource)
// and the registry entry that names a source's message file.
class Win32EventLog final : public EventLog {
 public:
  static constexpr const char* kSourcesKey =
      "SYSTEM\\CurrentControlSet\\Services\\Eventlog\\Application\\";
  // Error, information and audit success; not warning, as the source has always declared it.
  static constexpr unsigned long kTypesSupported = 13;

  std::unique_ptr<EventSource> registerSource(const std::string& name) override;
  void installSource(const std::string& name, const std::string& messageFile,
                     const std::string& library) override;
};

}  // namespace tikla
