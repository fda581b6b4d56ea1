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

}  // namespace tikla
