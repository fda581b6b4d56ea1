// The round-trip stopwatch's arithmetic on the counter it is given.
#include <gtest/gtest.h>

#include "app/stop_watch.h"

namespace tikla {
namespace {

class ScriptedCounter final : public Counter {
 public:
  ScriptedCounter(bool highResolution, int64_t perSecond)
      : highResolution_(highResolution), perSecond_(perSecond) {}
  bool frequency(int64_t& countsPerSecond) override {
    countsPerSecond = perSecond_;
    return highResolution_;
  }
  int64_t read() override { return reading; }
  int64_t reading = 0;

 private:
  bool highResolution_;
  int64_t perSecond_;
};

struct Case {
  const char* name;
  bool highResolution;
  int64_t perSecond;
  int64_t start;
  int64_t stop;
  int64_t elapsedMs;
};

TEST(StopWatch, ElapsedMillisecondsAreWholeAndTruncated) {
  const Case cases[] = {
      {"10 MHz, just under 777 ms", true, 10'000'000, 5, 5 + 7'769'999, 776},
      {"10 MHz, exactly 777 ms", true, 10'000'000, 0, 7'770'000, 777},
      {"odd frequency", true, 3'579'545, 1000, 1000 + 3'579'545, 1000},
      // Without a high-resolution counter the reading counts milliseconds.
      {"no high-resolution counter", false, 0, 40, 816, 776},
      {"a frequency of 0 is no counter", true, 0, 0, 777, 777},
      {"counter far from zero", true, 1'000'000'000, 9'000'000'000'000'000, 9'000'000'777'000'000,
       777},
  };
  for (const Case& c : cases) {
    ScriptedCounter counter(c.highResolution, c.perSecond);
    TStopWatch watch(counter);
    counter.reading = c.start;
    watch.Start();
    watch.StopAt(c.stop);
    EXPECT_EQ(watch.ElapsedMilliseconds(), c.elapsedMs) << c.name;
  }
}

}  // namespace
}  // namespace tikla
