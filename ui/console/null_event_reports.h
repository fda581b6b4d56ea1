#pragma once

#include <string>

#include "app/event_reports.h"

namespace tikla::console {

// Linux has no Windows event log: outcomes are in the printed log lines already, so nothing more
// is written anywhere.
class NullEventReports final : public EventReports {
 public:
  void EventReset() override {}
  void InstallEventSource() override {}
  void EventReportServer(int, const std::string&) override {}
  void EventReportOk(const std::string&) override {}
  void EventReportPlain(int) override {}
};

}  // namespace tikla::console
