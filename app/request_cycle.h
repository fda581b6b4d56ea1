#pragma once

#include <cstdint>

// The request cycle's numbers: how long it waits, and for what.
namespace tikla::cycle {

// A request that has no reply after this long has timed out, and the next server is asked.
inline constexpr uint32_t kReplyTimeoutMs = 3001;

// The interval timer counts 999 ms to the second, as the program has always timed its requests
// (59 940 ms at 60 s).
inline constexpr uint32_t kIntervalMsPerSecond = 999;

// After a refused reply the next request comes after the interval, but never later than
// kRetryPeriodMs once the interval reaches kRetryFromSeconds.
inline constexpr int kRetryFromSeconds = 30;
inline constexpr uint32_t kRetryPeriodMs = 30345;

// The pause between closing the endpoint and opening it for the next server.
inline constexpr int kServerSwitchPauseMs = 50;
// The pause after every always-shown log line, which lets the window repaint.
inline constexpr int kLinePauseMs = 1;

// An accepted correction is applied at the next step of this grid.
inline constexpr uint32_t kNextStepMs = 100;

// Reading the help postpones the next periodic request by five minutes.
inline constexpr uint32_t kPeriodAfterHelpMs = 300000;

// Time-outs and overlong round trips in a row before each of them is reported as an event.
inline constexpr int kTimeoutsBeforeEvent = 3;

// When every checked server has let a request time out, the next round waits this long, then
// twice as long after each further silent round, but never longer than the interval.
inline constexpr uint32_t kFirstBackOffMs = 3000;

// A large correction is confirmed by asking the next checked server this long after the reply:
// at once, but well after the pause of the selection, which the interval timer must not
// interrupt with another tick.
inline constexpr uint32_t kConfirmationDelayMs = 500;

// FailCount's value once the cycle has nothing left to ask: the next time-out tick stops it.
inline constexpr int32_t kFailStop = 99999;

// The periods the form's timers have before activation arms them.
inline constexpr uint32_t kDesignIntervalMs = 1000;
inline constexpr uint32_t kDesignTimeoutMs = 4999;

}  // namespace tikla::cycle
