#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/event_log.h"

namespace tikla {

// An event log that keeps what was written, for the simulations. It can refuse to register a
// source and fail a write or an installation as the real logs do.
class RecordingEventLog final : public EventLog {
 public:
  struct Written {
    std::string source;
    EventType type;
    uint32_t id;
    std::string text;
    bool accepted;  // false when the write was failed on purpose
    friend bool operator==(const Written&, const Written&) = default;
  };
  struct Installed {
    std::string name;
    std::string messageFile;
    std::string library;
    friend bool operator==(const Installed&, const Installed&) = default;
  };

  std::unique_ptr<EventSource> registerSource(const std::string& name) override;
  void installSource(const std::string& name, const std::string& messageFile,
                     const std::string& library) override;

  // The identifiers written, in order.
  std::vector<uint32_t> ids() const;

  std::vector<Written> written;
  std::vector<Installed> installed;
  int registrations = 0;  // sources registered so far
  int openSources = 0;    // sources registered and not yet released

  bool refuseRegistration = false;
  bool failWrites = false;
  // The value whose write fails: installSource throws as the registry would.
  std::optional<std::string> failValue;
};

}  // namespace tikla
