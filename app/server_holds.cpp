/*
 * Keeps, per server label, what kiss-o'-death replies asked: a RATE pushes the server's next
 * allowed time forward by a growing wait, and DENY or RSTR marks it refused until released. Each
 * request must be reported through sent, since rate measures the spacing of the last two.
 */
#include "app/server_holds.h"

#include <algorithm>

namespace tikla {

ServerHolds::Kind ServerHolds::Classify(std::string_view text) {
  // Text shorter than four characters yields a shorter code, which matches nothing and classifies
  // as kOther.
  const std::string_view code = text.substr(0, 4);
  if (code == "RATE") return Kind::kRate;
  if (code == "DENY" || code == "RSTR") return Kind::kDeny;
  return Kind::kOther;
}

void ServerHolds::sent(const std::string& server, int64_t nowMs) {
  Hold& hold = holds_[server];
  hold.previousSentMs = hold.lastSentMs;
  hold.lastSentMs = nowMs;
}

int64_t ServerHolds::rate(const std::string& server, int64_t nowMs) {
  Hold& hold = holds_[server];
  // With only one request recorded, previousSentMs is still -1 and the spacing counts as 0.
  const int64_t spacing = hold.previousSentMs < 0 ? 0 : hold.lastSentMs - hold.previousSentMs;
  // Example: requests 40 s apart and a previous wait of 64000 give max(64000, 80000, 128000) =
  // 128000 ms.
  hold.rateWaitMs =
      std::min(kMaxRateWaitMs, std::max({kMinRateWaitMs, 2 * spacing, 2 * hold.rateWaitMs}));
  hold.notBeforeMs = nowMs + hold.rateWaitMs;
  return hold.rateWaitMs;
}

void ServerHolds::accepted(const std::string& server) {
  const auto it = holds_.find(server);
  if (it != holds_.end()) it->second.rateWaitMs = 0;
}

void ServerHolds::deny(const std::string& server) {
  holds_[server].denied = true;
}

bool ServerHolds::denied(const std::string& server) const {
  const auto it = holds_.find(server);
  return it != holds_.end() && it->second.denied;
}

int64_t ServerHolds::heldForMs(const std::string& server, int64_t nowMs) const {
  const auto it = holds_.find(server);
  return it == holds_.end() ? 0 : std::max<int64_t>(0, it->second.notBeforeMs - nowMs);
}

}  // namespace tikla
