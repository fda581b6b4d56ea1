#include "app/stop_watch.h"

namespace tikla {

TStopWatch::TStopWatch(Counter& counter, bool startNow) : counter_(counter) {
  highResolution_ = counter_.frequency(frequency_) && frequency_ > 0;
  if (!highResolution_) frequency_ = 1000;
  if (startNow) Start();
}

void TStopWatch::Start() {
  startCount_ = counter_.read();
  running_ = true;
}

void TStopWatch::Stop() {
  StopAt(counter_.read());
}

void TStopWatch::StopAt(int64_t count) {
  stopCount_ = count;
  running_ = false;
}

int64_t TStopWatch::ElapsedMilliseconds() const {
  return (stopCount_ - startCount_) * 1000 / frequency_;
}

}  // namespace tikla
