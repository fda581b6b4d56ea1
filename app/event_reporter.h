#pragma once

#include <cstdint>
#include <string>

#include "app/controls.h"
#include "app/event_reports.h"
#include "platform/event_log.h"
#include "platform/files.h"

namespace tikla {

// The event-log module: writes the entries of the message table to the system's event log while
// the operator's switch `cbEventLog` is checked, and writes a repeated outcome only once.
//
// An event is written unless it has the identifier of the last one written; the "OK" of an
// accepted reply is written after a written failure or when the server changed. Each write
// registers the source "Tikla", writes one event whose insertion string is the entry's text,
// ": " and the label, and releases the source again.
class EventReporter final : public EventReports {
 public:
  static constexpr const char* kMessageLibrary = "myEvtLog.dll";

  // `files` gives the environment (SystemRoot) and the program's folder.
  EventReporter(EventLog& log, const FileSystem& files, const ui::CheckBox& cbEventLog);

  void EventReset() override;
  // Registers the source with the message file SystemRoot\System32\myEvtLog.dll, copied there
  // from the program's folder; nothing while the switch is off. Throws the registry's error.
  void InstallEventSource() override;
  void EventReportServer(int index, const std::string& label) override;
  void EventReportOk(const std::string& label) override;
  void EventReportPlain(int index) override;

  // Writes entry `index` with `label`, subject to the switch and the repeat suppression.
  void EventReport(int index, const std::string& label);

  uint16_t lastEventType() const { return lastEventType_; }
  int32_t lastEventId() const { return lastEventId_; }
  const std::string& lastServerLabel() const { return lastServerLabel_; }

 private:
  EventLog& log_;
  const FileSystem& files_;
  const ui::CheckBox& cbEventLog_;
  uint16_t lastEventType_ = 0;
  int32_t lastEventId_ = 0;
  std::string lastServerLabel_;
};

}  // namespace tikla
