// The pure decoders of what arrives from the network: timestamps, the reply header and its
// texts, the authenticator, the daylight-saving rule, and the numbers of the settings.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_check.h"
#include "ini/value_text.h"
#include "ntp/atoi.h"
#include "ntp/authenticator.h"
#include "ntp/calendar.h"
#include "ntp/dst_rule.h"
#include "ntp/reply_header.h"
#include "ntp/timestamp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tikla;
  FuzzedDataProvider in(data, size);
  const int n = in.ConsumeIntegralInRange<int>(-1, 128);
  const bool authenticationOn = in.ConsumeBool();
  const int localYear = in.ConsumeIntegralInRange<int>(1601, 30827);
  const char separator = in.ConsumeBool() ? '.' : ',';
  std::array<uint8_t, 128> buffer{};
  const auto bytes = in.ConsumeBytes<uint8_t>(buffer.size());
  std::copy(bytes.begin(), bytes.end(), buffer.begin());
  const std::string text = in.ConsumeRemainingBytesAsString();

  const uint8_t* b = buffer.data();
  for (const int at : {16, 24, 32, 40}) {
    const double t = DecodeNtpTimestamp(b + at, b + at + 4);
    CHECK(std::isfinite(t));
    // Every timestamp decodes inside the span an encoding can carry (its last fraction of a
    // second may round to the end itself).
    CHECK(t >= CalendarFromDateTime({1968, 1, 20, 3, 14, 8, 0}) &&
          t <= CalendarFromDateTime(kNtpTimestampEnd));
    // Encoded again, it is the same instant within the few microseconds a calendar double of
    // that era keeps.
    const auto again = EncodeNtpTimestamp(t);
    const auto whole = [](const uint8_t* p) {
      return static_cast<uint64_t>(ReadBigEndian32(p)) << 32 | ReadBigEndian32(p + 4);
    };
    const auto drift = static_cast<int64_t>(whole(again.data()) - whole(b + at));
    CHECK(drift > -3 * 4295 && drift < 3 * 4295);  // 3 us in units of 2^-32 s
    (void)DateTimeFromCalendar(t);
  }

  const AuthKey key{25281, text.substr(0, 20)};
  const AuthCheck auth = CheckAuthenticator(n, b, key, authenticationOn);
  const std::string reference = ReferenceText(b);
  CHECK(reference.size() == 4);
  const ReplyHeader header = DecodeReplyHeader(b);
  (void)HeaderLine(n, SourceText(reference, auth.keyId), header);
  (void)DecodeDstRule(reference[3], b + 20, localYear);

  (void)parseInteger(text);
  // A setting's value always lies in its range; a valid one is the number the text says.
  const IntegerValue spin = integerSetting(text, {0, 0, 9999999, 60});
  CHECK(spin.value >= 0 && spin.value <= 9999999);
  if (spin.valid) CHECK(parseInteger(text) == spin.value);
  if (const auto value = parseDecimal(text, separator)) {
    if (std::isfinite(*value)) {
      const auto back = parseDecimal(formatDecimal(*value, separator), separator);
      CHECK(back.has_value());
    }
  }
  return 0;
}
