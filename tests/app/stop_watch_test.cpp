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
  int64_t read() override { return 0; }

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
  int64_t elapsedNs;
};

// The counter's own units (QPC counts, nanoseconds, or milliseconds without one) become whole
// milliseconds, truncated, and nanoseconds, to the counter's resolution.
TEST(StopWatch, ElapsedTimeInMillisecondsAndNanoseconds) {
  const Case cases[] = {
      {"10 MHz, just under 777 ms", true, 10'000'000, 5, 5 + 7'769'999, 776, 776'999'900},
      {"10 MHz, exactly 777 ms", true, 10'000'000, 0, 7'770'000, 777, 777'000'000},
      {"10 MHz, a loopback round trip", true, 10'000'000, 0, 1'877, 0, 187'700},
      {"odd frequency", true, 3'579'545, 1000, 1000 + 3'579'545, 1000, 1'000'000'000},
      {"odd frequency, one count", true, 3'579'545, 0, 1, 0, 279},
      {"nanosecond counter, 43.21 us", true, 1'000'000'000, 7, 7 + 43'210, 0, 43'210},
      // Without a high-resolution counter the reading counts milliseconds.
      {"no high-resolution counter", false, 0, 40, 816, 776, 776'000'000},
      {"a frequency of 0 is no counter", true, 0, 0, 777, 777, 777'000'000},
      {"counter far from zero", true, 1'000'000'000, 9'000'000'000'000'000, 9'000'000'777'000'000,
       777, 777'000'000},
      // An hour at 1 GHz: counts * 10^9 would not fit in 64 bits.
      {"an hour of nanoseconds", true, 1'000'000'000, 0, 3'600'000'000'123, 3'600'000,
       3'600'000'000'123},
      {"backwards", true, 10'000'000, 20, 10, 0, -1'000},
  };
  for (const Case& c : cases) {
    ScriptedCounter counter(c.highResolution, c.perSecond);
    TStopWatch watch(counter);
    watch.StartAcross(c.start, c.start);
    watch.StopAt(c.stop, true);
    EXPECT_EQ(watch.ElapsedMilliseconds(), c.elapsedMs) << c.name;
    EXPECT_EQ(watch.ElapsedNanoseconds(), c.elapsedNs) << c.name;
  }
}

// The datagram leaves during the send call. A reply the system stamped is timed from the middle of
// the call (or of its part before the arrival, when the reply was back before the call returned);
// a reply the program noticed, after the system's way in, from the call's start, before the
// system's way out.
TEST(StopWatch, RoundTripStartsWhereItsEndIsMeasured) {
  struct SendCase {
    const char* name;
    int64_t before, after, stop;
    bool stamped;
    int64_t startCount, elapsedNs;
  };
  const SendCase cases[] = {
      {"a send that took no time", 100, 100, 1'100, true, 100, 100'000},
      {"a send of 50 us", 100, 600, 2'100, true, 350, 175'000},
      {"an odd count rounds to the earlier", 100, 103, 1'101, true, 101, 100'000},
      {"the reply stamped before the send returned", 100, 600, 300, true, 200, 10'000},
      {"the reply stamped as the send began", 100, 600, 100, true, 100, 0},
      {"a reply noticed: from the call's start", 100, 600, 2'100, false, 100, 200'000},
  };
  ScriptedCounter counter(true, 10'000'000);
  for (const SendCase& c : cases) {
    TStopWatch watch(counter);
    watch.StartAcross(c.before, c.after);
    watch.StopAt(c.stop, c.stamped);
    EXPECT_EQ(watch.SendBegan(), c.before) << c.name;
    EXPECT_EQ(watch.StartCount(), c.startCount) << c.name;
    EXPECT_EQ(watch.ElapsedNanoseconds(), c.elapsedNs) << c.name;
  }
}

}  // namespace
}  // namespace tikla
