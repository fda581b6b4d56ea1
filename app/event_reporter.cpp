#include "app/event_reporter.h"

#include "app/event_messages.h"
#include "app/form_texts.h"

namespace tikla {

namespace {
// The identifier the "OK" rule forgets with: no entry has it.
constexpr int32_t kForgottenId = 999999;
}  // namespace

EventReporter::EventReporter(EventLog& log, const FileSystem& files, const ui::CheckBox& cbEventLog)
    : log_(log), files_(files), cbEventLog_(cbEventLog) {}

void EventReporter::EventReset() {
  lastEventType_ = static_cast<uint16_t>(EventType::kError);
  lastEventId_ = 6666666;
  lastServerLabel_ = "xx";
}

void EventReporter::InstallEventSource() {
  const char separator = files_.separator();
  const std::string messageFile =
      files_.environment("SystemRoot") + separator + "System32" + separator + kMessageLibrary;
  if (!cbEventLog_.checked()) return;
  const std::string program = files_.executablePath();
  const std::string programFolder = program.substr(0, program.rfind(separator) + 1);
  log_.installSource(texts::kApplicationTitle, messageFile, programFolder + kMessageLibrary);
}

void EventReporter::EventReport(int index, const std::string& label) {
  const EventMessage& message = kEventMessages.at(static_cast<size_t>(index));
  if (!cbEventLog_.checked()) return;
  // Only the identifier counts: the same failure at another server is not written again.
  if (index == lastEventId_) return;
  auto source = log_.registerSource(texts::kApplicationTitle);
  if (!source) return;
  const EventType type = EventTypeOf(message.severity);
  lastEventType_ = static_cast<uint16_t>(type);
  // A failed write is not retried: the identifier counts as written all the same.
  source->report(type, static_cast<uint32_t>(index), std::string(message.text) + ": " + label);
  lastEventId_ = index;
}

void EventReporter::EventReportServer(int index, const std::string& label) {
  lastServerLabel_ = label;
  EventReport(index, label);
}

void EventReporter::EventReportOk(const std::string& label) {
  if (label != lastServerLabel_) {
    lastServerLabel_ = label;
    lastEventType_ = static_cast<uint16_t>(EventType::kError);
    lastEventId_ = kForgottenId;
  }
  // After a written failure (or a change of server) the next success is worth writing.
  if (lastEventType_ == static_cast<uint16_t>(EventType::kError)) {
    EventReport(kEventOk, lastServerLabel_);
  }
}

void EventReporter::EventReportPlain(int index) {
  EventReport(index, "");
}

}  // namespace tikla
