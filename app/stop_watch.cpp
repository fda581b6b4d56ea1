/*
 * Times one request's round trip in counter ticks. StartAcross and then StopAt fix its two ends,
 * and the elapsed readers convert the difference with the frequency the constructor settled. When
 * the counter gives no usable frequency, it is taken to count milliseconds.
 */
#include "app/stop_watch.h"

#include <algorithm>

namespace tikla {

TStopWatch::TStopWatch(Counter& counter) : counter_(counter) {
  // A failed query or a frequency of zero falls back to 1000 counts per second.
  highResolution_ = counter_.frequency(frequency_) && frequency_ > 0;
  if (!highResolution_) frequency_ = 1000;
}

void TStopWatch::StartAcross(int64_t before, int64_t after) {
  sendBegan_ = before;
  sendEnded_ = after;
}

int64_t TStopWatch::StartCount() const {
  if (!stamped_) return sendBegan_;
  // The end is clamped between the call's start and the arrival. Example: before 100, after 140,
  // stamped stop 120 gives end 120 and start 110.
  const int64_t end = std::max(sendBegan_, std::min(sendEnded_, stopCount_));
  return sendBegan_ + (end - sendBegan_) / 2;
}

void TStopWatch::StopAt(int64_t count, bool stamped) {
  stopCount_ = count;
  stamped_ = stamped;
}

int64_t TStopWatch::ElapsedMilliseconds() const {
  return (stopCount_ - StartCount()) * 1000 / frequency_;
}

int64_t TStopWatch::CountsToNanoseconds(int64_t counts) const {
  // Whole seconds and the rest apart: counts * 10^9 would overflow after 9 s at 1 GHz.
  constexpr int64_t kNsPerSecond = 1000000000;
  // Example at 10,000,000 counts per second with 25,000,001 counts: 2 s give 2,000,000,000 ns and
  // the rest 5,000,001 gives 500,000,100 ns, for 2,500,000,100 ns.
  return counts / frequency_ * kNsPerSecond + counts % frequency_ * kNsPerSecond / frequency_;
}

int64_t TStopWatch::NanosecondsToCounts(int64_t ns) const {
  constexpr int64_t kNsPerSecond = 1000000000;
  return ns / kNsPerSecond * frequency_ + ns % kNsPerSecond * frequency_ / kNsPerSecond;
}

int64_t TStopWatch::ElapsedNanoseconds() const {
  return CountsToNanoseconds(stopCount_ - StartCount());
}

}  // namespace tikla
