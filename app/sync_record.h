#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tikla {

// How one request ended.
enum class SyncOutcome {
  kOpen,          // under way: no reply, time-out or error yet
  kAccepted,      // a reply passed every check
  kRefused,       // a reply failed a check (refusedBy names it)
  kTimeout,       // no reply in time (also a request given up for a new one)
  kNetworkError,  // the endpoint could not be opened or the send failed
  kStopped,       // the cycle stopped while it was under way
};

// What became of an accepted reply's correction.
enum class CorrectionFate {
  kNone,                  // no accepted reply
  kBelowMinimum,          // smaller than the minimum correction: nothing to apply
  kPending,               // waiting for the next step of the clock
  kApplied,               // the clock was set
  kSetFailed,             // the clock refused to be set
  kNotSet,                // the minimum correction is 0: judged and shown, never set
  kDiscarded,             // a new request was sent before it was applied
  kAwaitingConfirmation,  // large: a second server is asked to confirm it
  kConfirmed,             // a second server agreed; its reply's correction was applied
  kNotConfirmed,          // a second server disagreed, refused or did not answer: nothing set
};

// The server a request went to.
struct ServerRef {
  std::string location;  // the row's location name
  std::string address;   // the host name or address as typed
  std::string label() const { return location + "[" + address + "]"; }
};

struct SyncEntry {
  uint64_t number = 0;    // counts every request from 1
  double startedUtc = 0;  // calendar time (UTC) when the request was started
  double sentUtc = 0;     // calendar time (UTC) when it was sent; 0 when it never went out
  ServerRef server;
  SyncOutcome outcome = SyncOutcome::kOpen;
  std::string reason;  // the refusing check's name, or the error
  // For a reply that was judged:
  bool replied = false;
  double offsetMs = 0;
  double roundTripMs = 0;
  int stratum = 0;
  std::string reference;
  double correction = 0;  // seconds
  CorrectionFate correctionFate = CorrectionFate::kNone;
  // For an accepted reply: when it was accepted, and when its correction was applied (read from
  // the clock just after it was set); 0 when unknown or not (yet) applied.
  double acceptedUtc = 0;
  double setUtc = 0;
};

// The judged values of a reply, as the record keeps them.
struct ReplyFacts {
  double offsetMs = 0;
  double roundTripMs = 0;
  int stratum = 0;
  std::string reference;
  double correction = 0;
};

// What happened to every request, as data: the request cycle and the judgement of replies feed
// it; the front-ends, the event reporting and the history follow it through its listeners.
class SyncRecord {
 public:
  static constexpr size_t kDefaultCapacity = 4096;
  explicit SyncRecord(size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  // -- Fed by the cycle and the judgement.
  // A request to `server` starts; one still open is given up (as a time-out).
  void started(const ServerRef& server, double utc);
  // The open request went out.
  void sent(double utc);
  // `utc`: when it was accepted (0: unknown).
  void accepted(const ReplyFacts& facts, CorrectionFate fate, double utc = 0);
  void refused(const std::string& check, const std::optional<ReplyFacts>& facts);
  void timedOut();
  void networkError(const std::string& reason);
  // The cycle stopped: nothing is asked until a request is started again.
  void stopped(const std::string& reason);
  // The accepted reply's correction met its fate (applied, failed, discarded, ...); `utc` is the
  // clock's time just after an applied correction (0: unknown).
  void correctionEnded(CorrectionFate fate, double utc = 0);
  // The large correction that waited for a second opinion got it, or not.
  void confirmationEnded(bool confirmed);
  void nextRequestAt(double utc);

  // -- Read.
  const std::deque<SyncEntry>& entries() const { return entries_; }
  // The open request, if any.
  const SyncEntry* open() const;
  // The last accepted reply.
  const std::optional<SyncEntry>& lastAccepted() const { return lastAccepted_; }
  // The last request that failed (refused, time-out, network error, stopped).
  const std::optional<SyncEntry>& lastFailure() const { return lastFailure_; }
  // Failures in a row since that server's last accepted reply.
  int consecutiveFailures(const std::string& label) const;
  std::optional<double> nextRequestUtc() const { return nextRequestUtc_; }
  bool isStopped() const { return stopReason_.has_value(); }
  const std::optional<std::string>& stopReason() const { return stopReason_; }

  // Called after every change, with the entry that changed (none when only the derived state
  // did: the next request's time, the stop).
  using Listener = std::function<void(const SyncRecord&, const SyncEntry*)>;
  void subscribe(Listener listener) { listeners_.push_back(std::move(listener)); }

 private:
  SyncEntry* openEntry();
  SyncEntry* find(uint64_t number);
  void conclude(SyncEntry& entry, SyncOutcome outcome, const std::string& reason);
  void notify(const SyncEntry* entry);

  size_t capacity_;
  std::deque<SyncEntry> entries_;
  uint64_t nextNumber_ = 1;
  std::optional<SyncEntry> lastAccepted_;
  std::optional<SyncEntry> lastFailure_;
  std::map<std::string, int> failuresInARow_;
  std::optional<double> nextRequestUtc_;
  std::optional<std::string> stopReason_;
  // The entry whose correction waits for the clock step.
  std::optional<uint64_t> pendingCorrection_;
  // The entry whose large correction waits for a second opinion.
  std::optional<uint64_t> awaitingConfirmation_;
  std::vector<Listener> listeners_;
};

}  // namespace tikla
