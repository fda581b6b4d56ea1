#pragma once

#include <array>
#include <cstdint>

#include "platform/event_log.h"

namespace tikla {

// One entry of the event message table. The entry's index, not `id`, is the event identifier
// written; the message file carries a text for each index.
struct EventMessage {
  int32_t id;
  const char* text;
  uint8_t severity;  // 1 error, 2 warning, 3 information
};

inline constexpr std::array<EventMessage, 18> kEventMessages{{
    {0, "", 3},
    {1, "OK", 3},
    {2, "Start", 3},
    {3, "Stop", 2},
    {4, "Request", 3},
    {5, "No servers", 1},
    {6, "Network", 1},
    {7, "Timeout", 1},
    {8, "Time limit", 1},
    {9, "Synchronization", 1},
    {10, "Authentication", 1},
    {11, "Stratum", 1},
    {12, "Not a BRHM server", 1},
    {13, "Time set fail", 1},
    {14, "Correction not confirmed", 2},
    {15, "Not synchronised", 2},
    {16, "Unprotected settings", 2},
    {17, "Program error", 1},
}};

// The type an event of this severity is written as: warning, information, or else error.
constexpr EventType EventTypeOf(uint8_t severity) {
  switch (severity) {
    case 2:
      return EventType::kWarning;
    case 3:
      return EventType::kInformation;
    default:
      return EventType::kError;
  }
}

}  // namespace tikla
