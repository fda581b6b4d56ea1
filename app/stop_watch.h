#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace tikla {

// The round-trip stopwatch, on the high-resolution counter (or milliseconds when there is none).
class TStopWatch {
 public:
  explicit TStopWatch(Counter& counter);

  // Starts across the call a datagram left during: the counter read before and after it.
  void StartAcross(int64_t before, int64_t after);
  // Stops where the reply came: the system's stamp of its arrival (`stamped`), or the moment the
  // program noticed it.
  void StopAt(int64_t count, bool stamped);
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
  // Where the round trip starts, measured as its end is. From a stamp of the system's: the middle
  // of the send call, where the datagram left (or of its part before the arrival, when the reply
  // was back before the call returned). From the program's notice, after the system's way in: as
  // the call began, before the system's way out, so that the two ways' delays offset each other.
  int64_t StartCount() const;
  // The counter read as the send call began: no reply can have arrived before it.
  int64_t SendBegan() const { return sendBegan_; }
  // Whether the counter is the high-resolution one (else it counts milliseconds).
  bool HighResolution() const { return highResolution_; }

 private:
  Counter& counter_;
  // Counts per second: the high-resolution counter's, or 1000 when it has none.
  int64_t frequency_ = 1000;
  bool highResolution_ = false;
  int64_t sendBegan_ = 0;
  int64_t sendEnded_ = 0;
  int64_t stopCount_ = 0;
  bool stamped_ = false;
};

}  // namespace tikla
