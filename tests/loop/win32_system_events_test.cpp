// The Windows system events on the real loop: the power broadcasts as the system sends them to
// the hidden window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/win32/win32_loop.h"
#include "platform/win32/win32_system_events.h"

namespace tikla {
namespace {

using ::testing::ElementsAre;

bool RunUntil(Win32Loop& loop, const std::function<bool()>& done) {
  const int64_t end = loop.monotonicMs() + 5000;
  while (!done()) {
    if (loop.monotonicMs() >= end) return false;
    loop.waitAndProcess(50);
  }
  return true;
}

TEST(Win32SystemEventsTest, AResumeBroadcastReachesTheHandlerFromTheLoop) {
  Win32Loop loop;
  Win32SystemEvents events(loop);
  ASSERT_NE(events.window(), nullptr);
  std::vector<SystemEvent> seen;
  events.watch([&](SystemEvent e) { seen.push_back(e); });
  // Going to sleep and a power-status change mean nothing; both kinds of resume are a resume.
  for (WPARAM what : {WPARAM{PBT_APMSUSPEND}, WPARAM{PBT_APMPOWERSTATUSCHANGE},
                      WPARAM{PBT_APMRESUMEAUTOMATIC}, WPARAM{PBT_APMRESUMESUSPEND}}) {
    ASSERT_TRUE(PostMessageW(events.window(), WM_POWERBROADCAST, what, 0));
  }
  EXPECT_TRUE(seen.empty());  // nothing inside the post
  ASSERT_TRUE(RunUntil(loop, [&] { return seen.size() >= 2; }));
  loop.processPending();
  EXPECT_THAT(seen, ElementsAre(SystemEvent::kResumed, SystemEvent::kResumed));

  // Not watched any more: nothing reaches the old handler.
  events.watch(nullptr);
  ASSERT_TRUE(PostMessageW(events.window(), WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0));
  loop.processPending();
  EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
}  // namespace tikla
