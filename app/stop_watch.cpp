#include "app/stop_watch.h"

namespace tikla {

TStopWatch::TStopWatch(Counter& counter) : counter_(counter) {
  highResolution_ = counter_.frequency(frequency_) && frequency_ > 0;
  if (!highResolution_) frequency_ = 1000;
}

void TStopWatch::Start() {
  startCount_ = counter_.read();
}

void TStopWatch::StopAt(int64_t count) {
  stopCount_ = count;
}

int64_t TStopWatch::ElapsedMilliseconds() const {
  return (stopCount_ - startCount_) * 1000 / frequency_;
}

int64_t TStopWatch::CountsToNanoseconds(int64_t counts) const {
  // Whole seconds and the rest apart: counts * 10^9 would overflow after 9 s at 1 GHz.
  constexpr int64_t kNsPerSecond = 1000000000;
  return counts / frequency_ * kNsPerSecond + counts % frequency_ * kNsPerSecond / frequency_;
}

int64_t TStopWatch::NanosecondsToCounts(int64_t ns) const {
  constexpr int64_t kNsPerSecond = 1000000000;
  return ns / kNsPerSecond * frequency_ + ns % kNsPerSecond * frequency_ / kNsPerSecond;
}

int64_t TStopWatch::ElapsedNanoseconds() const {
  return CountsToNanoseconds(stopCount_ - startCount_);
}

}  // namespace tikla
