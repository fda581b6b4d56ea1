#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace tikla {

// The round-trip stopwatch, on the high-resolution counter (or milliseconds when there is none).
class TStopWatch {
 public:
  TStopWatch(Counter& counter, bool startNow);

  void Start();
  void Stop();
  // Stops at a counter reading taken earlier (the moment a datagram was noticed).
  void StopAt(int64_t count);
  int64_t Reading() { return counter_.read(); }
  // Whole milliseconds from the start to the stop count, truncated.
  int64_t ElapsedMilliseconds() const;
  bool IsHighResolution() const { return highResolution_; }
  bool IsRunning() const { return running_; }

 private:
  Counter& counter_;
  int64_t frequency_ = 1000;
  bool highResolution_ = false;
  bool running_ = false;
  int64_t startCount_ = 0;
  int64_t stopCount_ = 0;
};

}  // namespace tikla
