#pragma once

#include <array>
#include <cstdint>

#include "common/date_time.h"

namespace tikla {

// NTP timestamps: 32-bit unsigned seconds since 1900-01-01 00:00 and a 32-bit binary fraction,
// both big-endian. A seconds word whose top bit is clear counts from 2036-02-07 06:28:16 (era 1),
// so the instants that survive encoding and decoding lie in [1968-01-20 03:14:08,
// 2104-02-26 09:42:24).
using NtpTimestampBytes = std::array<uint8_t, 8>;

// The first instant past that span (UTC): a clock set there could not be asked for the time again.
inline constexpr DateTime kNtpTimestampEnd{2104, 2, 26, 9, 42, 24, 0};

// Seconds since 1900 modulo 2^32, and a fraction of 24 significant bits (byte 7 always zero) of
// the reading taken to the nearest microsecond. A reading outside the span above wraps by whole
// multiples of 2^32 s, so it decodes to the instant inside the span that differs from it by such a
// multiple. A non-finite value encodes as all zeros.
NtpTimestampBytes EncodeNtpTimestamp(double calendar);

// Calendar time of a seconds word and a fraction word as they stand in a packet.
double DecodeNtpTimestamp(const uint8_t* seconds4, const uint8_t* fraction4);

// Precise instants: nanoseconds since 1970-01-01 00:00 in the time base of the reading (UTC, or
// local time when the clock keeps it). The exchange's arithmetic is done in them, exactly; calendar
// time (a double of days) carries only about a microsecond.
inline constexpr int64_t kNsPerSecond = 1000000000;
inline constexpr int64_t kNsPerMs = 1000000;

// The same instant as the seconds and fraction words: the fraction taken to the nearest
// nanosecond, the era as DecodeNtpTimestamp reads it.
int64_t DecodeNtpTimestampNs(const uint8_t* seconds4, const uint8_t* fraction4);
// A precise instant as a server stamps it: the whole 32-bit fraction, to the nearest 2^-32 s, so
// that DecodeNtpTimestampNs gives the instant back exactly (inside the span above).
NtpTimestampBytes EncodeNtpTimestampNs(int64_t ns);

// Calendar time of a precise instant, and back (to the nearest microsecond, as far as a calendar
// double carries).
double CalendarFromNs(int64_t ns);
int64_t NsFromCalendar(double calendar);

// The instant cut to its whole millisecond (towards the past), as a clock read in milliseconds
// would have shown it.
int64_t WholeMillisecondNs(int64_t ns);

}  // namespace tikla
