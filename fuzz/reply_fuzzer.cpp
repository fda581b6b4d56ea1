// Replies from a hostile or broken server, through the whole main window on virtual time: the
// settings decide the limits and switches, then a scripted server answers each request with the
// next reply of the input. Whatever the replies, no clock set may lie outside the span from the
// release to the end of the timestamp span, nor step the clock by the maximum correction or more.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/release.h"
#include "ntp/authenticator.h"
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

// One reply as the input describes it: its bytes, how long it takes, and whether it is made to
// look like the answer to the request (our transmit time echoed; times near the client's clock;
// an authenticator).
struct ScriptedReply {
  std::vector<uint8_t> bytes;
  int64_t delayMs = 0;
  bool echo = false;
  bool nearClock = false;
  bool sign = false;  // with the program's default key, as authentication needs
  bool lost = false;  // no answer: the request times out
  int32_t offsetMs = 0;
};

}  // namespace

// The input, read from the front: settings, then one record per reply (the layout is described
// where it is read), so that a seed is easy to write by hand.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t left() const { return size_ - at_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t word() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | byte();
    return value;
  }
  std::vector<uint8_t> bytes(size_t count) {
    count = std::min(count, left());
    std::vector<uint8_t> result(data_ + at_, data_ + at_ + count);
    at_ += count;
    return result;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  // Byte 0: switches; 1: maximum stratum; 2: interval; 3: minimum correction; 4-7: maximum
  // correction, 0 (no limit, the settings' default) when switch 0x80 is set.
  const uint8_t switches = in.byte();
  const int maxStratum = 1 + in.byte() % 16;
  const int interval = 1 + in.byte() % 40;
  static const char* const kMinimums[] = {"0", "0.01", "0.5", "1", "30"};
  const char* minimum = kMinimums[in.byte() % 5];
  const uint32_t limitWord = in.word();
  const int maxChange = (switches & 0x80) != 0 ? 0 : static_cast<int>(limitWord % 100001);

  // Each reply: how (bits: 1 echo, 2 near the clock, 4 signed, 8 lost), the delay (2 bytes, ms),
  // the offset from the client's clock (4 bytes, signed ms), the length, the bytes.
  std::vector<ScriptedReply> replies;
  while (in.left() > 0 && replies.size() < 4) {
    ScriptedReply r;
    const uint8_t how = in.byte();
    r.echo = (how & 1) != 0;
    r.nearClock = (how & 2) != 0;
    r.sign = (how & 4) != 0;
    r.lost = (how & 8) != 0;
    const int delayHigh = in.byte();
    r.delayMs = (delayHigh << 8 | in.byte()) % 4001;
    r.offsetMs = static_cast<int32_t>(in.word());
    r.bytes = in.bytes(in.byte() % 121);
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
    if (r.lost) return;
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
    if (r.sign && bytes.size() >= 48) {
      bytes.resize(kAuthenticatedLength);
      AppendAuthenticator(bytes.data(), AuthKey{25281, "FJALLROSEKAM"});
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

  // Every set is a step from the clock's own reading, recorded with the new time to the
  // nanosecond (in the time base of its kind).
  const int64_t release = NsFromCalendar(CalendarFromDateTime(kReleaseDate));
  const int64_t end = NsFromCalendar(CalendarFromDateTime(kNtpTimestampEnd));
  for (const FakeClock::TimeSet& set : sim.clock.sets()) {
    if (set.newTimeNs < release || set.newTimeNs >= end) {
      Fail("clock set outside the trusted span", set.time);
    }
    if (maxChange > 0 && std::llabs(set.stepNs) >= static_cast<int64_t>(maxChange) * kNsPerSecond) {
      Fail("clock stepped by the maximum correction or more", set.time);
    }
  }
  return 0;
}
