/*
 * Records event-log use in memory for tests. registerSource hands out sources that append each
 * report to the log's written list and count themselves in openSources while they exist.
 * installSource records each installation, or throws when failValue holds one of the two value
 * names it would set.
 */
#include "platform/fake/recording_event_log.h"

#include <stdexcept>

namespace tikla {

namespace {

class RecordingSource final : public EventSource {
 public:
  RecordingSource(RecordingEventLog& log, std::string name) : log_(log), name_(std::move(name)) {
    // The count drops again in the destructor, so it shows how many sources are still alive.
    ++log_.openSources;
  }
  ~RecordingSource() override { --log_.openSources; }
  RecordingSource(const RecordingSource&) = delete;
  RecordingSource& operator=(const RecordingSource&) = delete;

  bool report(EventType type, uint32_t id, const std::string& text) override {
    // Each report is recorded with whether it succeeded; with failWrites set it is still recorded
    // but returns false.
    log_.written.push_back({name_, type, id, text, !log_.failWrites});
    return !log_.failWrites;
  }

 private:
  RecordingEventLog& log_;
  std::string name_;
};

}  // namespace

std::unique_ptr<EventSource> RecordingEventLog::registerSource(const std::string& name) {
  // A refused registration returns null and is not counted in registrations.
  if (refuseRegistration) return nullptr;
  ++registrations;
  return std::make_unique<RecordingSource>(*this, name);
}

void RecordingEventLog::installSource(const std::string& name, const std::string& messageFile,
                                      const std::string& library) {
  for (const char* value : {"EventMessageFile", "TypesSupported"}) {
    if (failValue == value) throw std::runtime_error("Failed to set data for '" + *failValue + "'");
  }
  installed.push_back({name, messageFile, library});
}

std::vector<uint32_t> RecordingEventLog::ids() const {
  std::vector<uint32_t> result;
  for (const auto& w : written) result.push_back(w.id);
  return result;
}

}  // namespace tikla
