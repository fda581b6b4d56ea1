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

 private:
  Counter& counter_;
  // Counts per second: the high-resolution counter's, or 1000 when it has none.
  int64_t frequency_ = 1000;
  int64_t startCount_ = 0;
  int64_t stopCount_ = 0;
};

}  // namespace tikla
