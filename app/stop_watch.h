#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace tikla {

// The round-trip stopwatch, on the high-resolution counter (or milliseconds when there is none).
class TStopWatch {
 public:
  explicit TStopWatch(Counter& counter);

  void Start();
  // Stops at a counter reading taken earlier (the moment a datagram was noticed).
  void StopAt(int64_t count);
  int64_t Reading() { return counter_.read(); }
  // Whole milliseconds from the start to the stop count, truncated.
  int64_t ElapsedMilliseconds() const;
  // Nanoseconds from the start to the stop count (truncated), from the counts in the counter's
  // own units: the round trip to the counter's resolution.
  int64_t ElapsedNanoseconds() const;
  // Counts in nanoseconds at this counter's frequency, truncated towards zero.
  int64_t CountsToNanoseconds(int64_t counts) const;
  // Nanoseconds in counts at this counter's frequency, truncated towards zero.
  int64_t NanosecondsToCounts(int64_t ns) const;
  int64_t StartCount() const { return startCount_; }
  // Whether the counter is the high-resolution one (else it counts milliseconds).
  bool HighResolution() const { return highResolution_; }

 private:
  Counter& counter_;
  // Counts per second: the high-resolution counter's, or 1000 when it has none.
  int64_t frequency_ = 1000;
  bool highResolution_ = false;
  int64_t startCount_ = 0;
  int64_t stopCount_ = 0;
};

}  // namespace tikla
