/*
 * Keeps every request as a numbered entry in a deque bounded by its capacity, oldest dropped
 * first. Only the newest entry can be open. Feeds that arrive without an open entry are ignored.
 * Concluding an entry updates the per-server failure count and the copies of the last accepted and
 * last failed entries. A correction or confirmation still to come is remembered by entry number
 * and found again through find. Times are calendar days (UTC), and each change is passed to every
 * listener.
 */
#include "app/sync_record.h"

namespace tikla {

void SyncRecord::started(const ServerRef& server, double utc) {
  // Concluding the open entry first keeps the rule that only the newest entry is open.
  if (SyncEntry* previous = openEntry()) conclude(*previous, SyncOutcome::kTimeout, "");
  stopReason_.reset();
  // When the deque is full, the oldest entry goes; a remembered number that pointed at it then
  // finds nothing.
  if (entries_.size() >= capacity_) entries_.pop_front();
  SyncEntry& entry = entries_.emplace_back();
  entry.number = nextNumber_++;
  entry.startedUtc = utc;
  entry.server = server;
  notify(&entry);
}

void SyncRecord::sent(double utc) {
  SyncEntry* entry = openEntry();
  if (!entry) return;
  // A nonzero sentUtc means this request already went out. Restarting concludes it as a time-out
  // and opens a fresh entry, so the pointer must be read again.
  if (entry->sentUtc != 0) {
    // Sent again on the same endpoint: the first request is given up, the new one goes on.
    const ServerRef server = entry->server;
    started(server, utc);
    entry = openEntry();
  }
  entry->sentUtc = utc;
  notify(entry);
}

void SyncRecord::accepted(const ReplyFacts& facts, CorrectionFate fate, double utc) {
  SyncEntry* entry = openEntry();
  if (!entry) return;
  entry->replied = true;
  entry->acceptedUtc = utc;
  entry->offsetMs = facts.offsetMs;
  entry->roundTripMs = facts.roundTripMs;
  entry->stratum = facts.stratum;
  entry->reference = facts.reference;
  entry->correction = facts.correction;
  entry->correctionFate = fate;
  // The number is kept rather than a pointer, since the entry may be dropped before its fate
  // arrives.
  if (fate == CorrectionFate::kPending) pendingCorrection_ = entry->number;
  if (fate == CorrectionFate::kAwaitingConfirmation) awaitingConfirmation_ = entry->number;
  conclude(*entry, SyncOutcome::kAccepted, "");
}

void SyncRecord::refused(const std::string& check, const std::optional<ReplyFacts>& facts) {
  SyncEntry* entry = openEntry();
  if (!entry) return;
  entry->replied = true;
  // Without facts, the judged values keep their defaults and only the check's name is recorded.
  if (facts) {
    entry->offsetMs = facts->offsetMs;
    entry->roundTripMs = facts->roundTripMs;
    entry->stratum = facts->stratum;
    entry->reference = facts->reference;
    entry->correction = facts->correction;
  }
  conclude(*entry, SyncOutcome::kRefused, check);
}

void SyncRecord::timedOut() {
  if (SyncEntry* entry = openEntry()) conclude(*entry, SyncOutcome::kTimeout, "");
}

void SyncRecord::networkError(const std::string& reason) {
  if (SyncEntry* entry = openEntry()) conclude(*entry, SyncOutcome::kNetworkError, reason);
}

void SyncRecord::stopped(const std::string& reason) {
  if (SyncEntry* entry = openEntry()) conclude(*entry, SyncOutcome::kStopped, reason);
  // The stop lasts until the next started call clears it; the next request time is forgotten.
  stopReason_ = reason;
  nextRequestUtc_.reset();
  notify(nullptr);
}

void SyncRecord::correctionEnded(CorrectionFate fate, double utc) {
  if (!pendingCorrection_) return;
  SyncEntry* entry = find(*pendingCorrection_);
  // The wait ends even when the entry has already been dropped.
  pendingCorrection_.reset();
  if (!entry) return;
  entry->correctionFate = fate;
  if (fate == CorrectionFate::kApplied) entry->setUtc = utc;
  // lastAccepted_ is a copy, so it is refreshed when the entry it copies changes.
  if (lastAccepted_ && lastAccepted_->number == entry->number) lastAccepted_ = *entry;
  // The next request is due at the same moment, which the stepped clock now calls later.
  if (fate == CorrectionFate::kApplied && nextRequestUtc_) {
    *nextRequestUtc_ += entry->correction / 86400.0;
  }
  notify(entry);
}

void SyncRecord::confirmationEnded(bool confirmed) {
  if (!awaitingConfirmation_) return;
  SyncEntry* entry = find(*awaitingConfirmation_);
  awaitingConfirmation_.reset();
  if (!entry) return;
  entry->correctionFate = confirmed ? CorrectionFate::kConfirmed : CorrectionFate::kNotConfirmed;
  if (lastAccepted_ && lastAccepted_->number == entry->number) lastAccepted_ = *entry;
  notify(entry);
}

void SyncRecord::nextRequestAt(double utc) {
  nextRequestUtc_ = utc;
  notify(nullptr);
}

const SyncEntry* SyncRecord::open() const {
  // openEntry changes nothing, so calling it on a const record is harmless.
  return const_cast<SyncRecord*>(this)->openEntry();
}

int SyncRecord::consecutiveFailures(const std::string& label) const {
  const auto it = failuresInARow_.find(label);
  // A label never seen counts zero failures.
  return it == failuresInARow_.end() ? 0 : it->second;
}

SyncEntry* SyncRecord::openEntry() {
  if (entries_.empty() || entries_.back().outcome != SyncOutcome::kOpen) return nullptr;
  return &entries_.back();
}

SyncEntry* SyncRecord::find(uint64_t number) {
  // Numbers are consecutive: the entry sits at a known distance from the newest.
  if (entries_.empty() || number > entries_.back().number) return nullptr;
  const uint64_t back = entries_.back().number - number;
  if (back >= entries_.size()) return nullptr;
  return &entries_[entries_.size() - 1 - back];
}

// Failures are counted per label (location and address). An accepted reply resets its count; every
// other outcome, a stop or give-up included, adds one.
void SyncRecord::conclude(SyncEntry& entry, SyncOutcome outcome, const std::string& reason) {
  entry.outcome = outcome;
  entry.reason = reason;
  const std::string label = entry.server.label();
  if (outcome == SyncOutcome::kAccepted) {
    failuresInARow_[label] = 0;
    lastAccepted_ = entry;
  } else {
    ++failuresInARow_[label];
    lastFailure_ = entry;
  }
  notify(&entry);
}

void SyncRecord::notify(const SyncEntry* entry) {
  // Listeners run in the order they subscribed, each seeing the record after the change.
  for (const Listener& listener : listeners_) listener(*this, entry);
}

}  // namespace tikla
