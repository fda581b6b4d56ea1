#pragma once

#include <string>

namespace tikla {

// Indexes of the event message table.
enum EventIndex : int {
  kEventOk = 1,
  kEventStop = 3,
  kEventNoServers = 5,
  kEventTimeout = 7,
  kEventTimeLimit = 8,
  kEventSynchronization = 9,
  kEventAuthentication = 10,
  kEventStratum = 11,
  kEventNotBrhm = 12,
  kEventTimeSetFail = 13,
  kEventNotConfirmed = 14,
  // No accepted reply for three intervals and at least an hour.
  kEventNotSynchronised = 15,
  kEventUnprotectedSettings = 16,
  // An error the Windows program could not show in a message box (no interactive desktop, or
  // while it closes).
  kEventProgramError = 17,
};

// Where the main window reports noteworthy outcomes (the Windows event log, with its repeat
// suppression). `label` is the server label of the report's context. Nothing is written while
// the operator has switched the event log off.
class EventReports {
 public:
  virtual ~EventReports() = default;
  // Forgets what was reported last, so that the first outcome after a start is reported.
  virtual void EventReset() = 0;
  // Registers the event source (when the event log is switched on); may throw the registry's
  // error for the top-level handler.
  virtual void InstallEventSource() = 0;
  virtual void EventReportServer(int index, const std::string& label) = 0;
  virtual void EventReportOk(const std::string& label) = 0;
  virtual void EventReportPlain(int index) = 0;
};

}  // namespace tikla
