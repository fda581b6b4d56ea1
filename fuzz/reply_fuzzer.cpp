// Replies from a hostile or broken server, through the whole main window on virtual time: the
// settings decide the limits and switches, then a scripted server answers each request with the
// next reply of the input. Whatever the replies, no clock set may lie outside the span from the
// release to the end of the timestamp span, nor step the clock by the maximum correction or more.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/release.h"
#include "ntp/atoi.h"
#include "ntp/calendar.h"
#include "ntp/timestamp.h"
#include "tests/app/simulation.h"

namespace {

using namespace tikla;

[[noreturn]] void Fail(const char* what, const DateTime& t) {
  std::fprintf(stderr, "%s: %04d-%02d-%02d %02d:%02d:%02d.%03d\n", what, t.year, t.month, t.day,
               t.hour, t.minute, t.second, t.millisecond);
  std::abort();
}

int64_t WholeMs(const DateTime& t) {
  return std::llround(CalendarFromDateTime(t) * kMsPerDay);
}

// One reply as the input describes it: its bytes, how long it takes, and whether it is made to
// look like the answer to the request (our transmit time echoed; times near the client's clock).
struct ScriptedReply {
  std::vector<uint8_t> bytes;
  int64_t delayMs = 0;
  bool echo = false;
  bool nearClock = false;
  int32_t offsetMs = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int maxChange = in.ConsumeIntegralInRange<int>(0, 100000);
  const int maxStratum = in.ConsumeIntegralInRange<int>(1, 16);
  const int interval = in.ConsumeIntegralInRange<int>(1, 40);
  static const char* const kMinimums[] = {"0", "0.01", "0.5", "1", "30"};
  const char* minimum = kMinimums[in.ConsumeIntegralInRange<size_t>(0, 4)];
  const uint8_t switches = in.ConsumeIntegral<uint8_t>();

  std::vector<ScriptedReply> replies;
  while (in.remaining_bytes() > 0 && replies.size() < 4) {
    ScriptedReply r;
    const uint8_t how = in.ConsumeIntegral<uint8_t>();
    r.echo = (how & 1) != 0;
    r.nearClock = (how & 2) != 0;
    r.delayMs = in.ConsumeIntegralInRange<int64_t>(0, 4000);
    r.offsetMs = in.ConsumeIntegral<int32_t>();
    r.bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 120));
    replies.push_back(std::move(r));
  }

  sim::Simulation sim;
  std::string general = "[GENERAL]\r\nERROR=" + std::to_string(maxChange) +
                        "\r\nSTRATUM=" + std::to_string(maxStratum) +
                        "\r\nINTERVAL=" + std::to_string(interval) + "\r\nCORRECTION=" + minimum +
                        "\r\n";
  if (switches & 1) general += "BRHM_ON=1\r\nBRHM=1\r\n";
  if (switches & 2) general += "MD5_ON=1\r\nMD5=1\r\n";
  if (switches & 4) general += "DST_ON=1\r\nLOCAL=1\r\n";
  if (switches & 8) general += "LT=1\r\n";
  if (switches & 16) general += "SHOW=1\r\n";
  sim.settings(general);
  sim.setRows({{"A", "10.0.0.5", true}, {"B", "10.0.0.6", (switches & 32) != 0}});

  size_t next = 0;
  auto answer = [&](const Datagram& request, PeerReply& reply) {
    if (next >= replies.size()) return;
    ScriptedReply& r = replies[next++];
    std::vector<uint8_t> bytes = r.bytes;
    if (r.nearClock && bytes.size() >= 48) {
      const auto now = EncodeNtpTimestamp(CalendarFromDateTime(sim.clock.utcNow()) +
                                          static_cast<double>(r.offsetMs) / kMsPerDay);
      std::copy(now.begin(), now.end(), bytes.begin() + 32);
      std::copy(now.begin(), now.end(), bytes.begin() + 40);
    }
    if (r.echo && bytes.size() >= 32 && request.bytes.size() >= 48) {
      std::copy_n(request.bytes.begin() + 40, 8, bytes.begin() + 24);
    }
    reply.send(std::move(bytes), r.delayMs);
  };
  sim.net.peer({ip("10.0.0.5"), 123}) = answer;
  sim.net.peer({ip("10.0.0.6"), 123}) = answer;

  sim.start();
  // Until every reply was asked for (or the cycle stopped asking), then long enough for the
  // last one to arrive and its correction to be applied.
  const int64_t period = static_cast<int64_t>(interval) * 1000 + 4000;
  sim.loop.runUntil([&] { return next >= replies.size(); },
                    static_cast<int64_t>(replies.size()) * period);
  sim.run(4000 + 200);

  // Only the program sets this clock, so the reading before each set follows from the last one.
  const int32_t biasMs = sim.clock.timeZone().bias * 60000;
  const int64_t release = WholeMs(kReleaseDate);
  const int64_t end = WholeMs(kNtpTimestampEnd);
  int64_t utcAtZero = WholeMs(sim::Simulation::kStart);  // UTC minus virtual time
  for (const FakeClock::TimeSet& set : sim.clock.sets()) {
    const int64_t wanted = WholeMs(set.time);
    if (wanted < release || wanted >= end) Fail("clock set outside the trusted span", set.time);
    const int64_t wantedUtc = set.kind == FakeClock::SetKind::kLocal ? wanted + biasMs : wanted;
    const int64_t step = wantedUtc - (utcAtZero + set.atMs);
    if (maxChange > 0 && std::llabs(step) >= static_cast<int64_t>(maxChange) * 1000) {
      Fail("clock stepped by the maximum correction or more", set.time);
    }
    if (set.applied) utcAtZero = wantedUtc - set.atMs;
  }
  return 0;
}
