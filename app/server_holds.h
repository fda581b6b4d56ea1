#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace tikla {

// What servers asked of this client with a kiss-o'-death code (a stratum-0 reply whose reference
// identifier is a four-letter code): "RATE" asks for fewer requests, "DENY" and "RSTR" for none.
// Keyed by the server's label (location and address).
class ServerHolds {
 public:
  // A RATE wait: at least this, twice the spacing of the requests that drew it and twice the
  // last RATE wait, at most an hour.
  static constexpr int64_t kMinRateWaitMs = 64000;
  static constexpr int64_t kMaxRateWaitMs = 3600000;

  enum class Kind { kOther, kRate, kDeny };
  // The code as the reference text carries it (four characters, blanks at the end allowed).
  static Kind Classify(std::string_view referenceText);

  // A request went to the server.
  void sent(const std::string& server, int64_t nowMs);
  // Obeys RATE: returns how long the server is not asked.
  int64_t rate(const std::string& server, int64_t nowMs);
  // Obeys DENY or RSTR: the server is not asked until released.
  void deny(const std::string& server);
  // The server's reply was accepted: the next RATE starts again at the least wait.
  void accepted(const std::string& server);
  // The operator chose the server: whatever it asked is forgotten.
  void release(const std::string& server) { holds_.erase(server); }

  bool denied(const std::string& server) const;
  // How much longer a RATE keeps the server waiting; 0 when it may be asked.
  int64_t heldForMs(const std::string& server, int64_t nowMs) const;

 private:
  struct Hold {
    int64_t lastSentMs = -1;
    int64_t previousSentMs = -1;
    int64_t rateWaitMs = 0;
    int64_t notBeforeMs = 0;
    bool denied = false;
  };
  std::map<std::string, Hold> holds_;
};

}  // namespace tikla
