#include "app/stop_watch.h"

namespace tikla {

TStopWatch::TStopWatch(Counter& counter) : counter_(counter) {
  if (!counter_.frequency(frequency_) || frequency_ <= 0) frequency_ = 1000;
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

}  // namespace tikla
