#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/clock.h"
#include "platform/event_loop.h"

namespace tikla {

// The event loop of simulations: time is virtual milliseconds and nothing ever sleeps. Events due
// at the same virtual millisecond run in the order they were scheduled, so every run is
// deterministic and an hour of timer activity takes milliseconds of real time.
//
// processPending() runs everything due at the current virtual time; when nothing was due it
// first advances virtual time by 1 ms and runs what is due then (a pause that spins on
// processPending() therefore lasts its length in virtual time, and events due meanwhile, its last
// millisecond included, run inside it). waitAndProcess() jumps straight to the earlier of the next
// event and its deadline, so a pause made of it sees the same events at the same virtual times.
// run() jumps from one due event to the next until quit() or until nothing is scheduled any more.
class VirtualLoop final : public EventLoop {
 public:
  VirtualLoop();
  ~VirtualLoop() override;

  std::unique_ptr<Timer> createTimer(uint32_t intervalMs, bool enabled,
                                     std::function<void()> onTick) override;
  void post(std::function<void()> call) override;
  void processPending() override;
  void waitAndProcess(int64_t maxWaitMs) override;
  void run() override;
  void quit() override;
  bool quitRequested() const override;
  int64_t monotonicMs() override;

  // Virtual milliseconds since the loop was made.
  int64_t now() const;
  // Runs `call` once at virtual time `atMs` (now, if that is in the past).
  void schedule(int64_t atMs, std::function<void()> call);
  // Runs every event due up to now + ms, in order, and leaves the clock at now + ms.
  void runFor(int64_t ms);
  // Runs events until `done` holds (checked after each event) or `limitMs` of virtual time pass;
  // returns whether `done` held.
  bool runUntil(const std::function<bool()>& done, int64_t limitMs);
  // Timers that exist and are enabled (a simulation ends with none it didn't expect).
  int enabledTimerCount() const;
  // Events run so far (ticks, posted and scheduled calls): how often a real program would wake.
  int64_t eventsRun() const;

  // A high-resolution counter on virtual time (10 MHz), for the round-trip stopwatch.
  Counter& counter();
  // Lets `ns` pass below the loop's millisecond, as inside a system call: the counter and the
  // fake clock (utcNowNs) move on, the times events are due do not.
  void elapseNs(int64_t ns);
  // What has so passed, in all.
  int64_t elapsedBelowMsNs() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tikla
