// The window-message loop's own duties: socket messages, stale timer messages, WM_QUIT.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "platform/win32/win32_loop.h"

namespace tikla {
namespace {

TEST(Win32Loop, SocketMessageReachesTheSocketHandler) {
  Win32Loop loop;
  std::vector<std::pair<WPARAM, LPARAM>> seen;
  loop.setSocketHandler([&](WPARAM w, LPARAM l) { seen.emplace_back(w, l); });
  ASSERT_TRUE(PostMessageW(loop.window(), Win32Loop::kSocketMessage, 1234, MAKELPARAM(1, 0)));
  loop.processPending();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, 1234u);
  EXPECT_EQ(seen[0].second, MAKELPARAM(1, 0));
}

TEST(Win32Loop, SocketHandlerExceptionStopsAtTheLoop) {
  Win32Loop loop;
  int errors = 0;
  loop.setErrorHandler([&](const std::exception&) { ++errors; });
  loop.setSocketHandler([](WPARAM, LPARAM) { throw std::runtime_error("socket failed"); });
  PostMessageW(loop.window(), Win32Loop::kSocketMessage, 1, 0);
  loop.processPending();
  EXPECT_EQ(errors, 1);
  loop.setSocketHandler(nullptr);
  PostMessageW(loop.window(), Win32Loop::kSocketMessage, 1, 0);
  loop.processPending();
  EXPECT_EQ(errors, 1);
}

// A WM_TIMER left in the queue from before a disable (or re-arm, or destroy) carries an id that
// no live timer has any more.
TEST(Win32Loop, TimerMessagesOfEarlierStartsAreDropped) {
  Win32Loop loop;
  int disabledTicks = 0;
  int destroyedTicks = 0;
  auto disabled = loop.createTimer(60000, true, [&] { ++disabledTicks; });
  auto destroyed = loop.createTimer(60000, true, [&] { ++destroyedTicks; });
  disabled->setEnabled(false);
  destroyed.reset();
  for (WPARAM id = 0; id < 64; ++id) PostMessageW(loop.window(), WM_TIMER, id, 0);
  loop.processPending();
  EXPECT_EQ(disabledTicks, 0);
  EXPECT_EQ(destroyedTicks, 0);
}

TEST(Win32Loop, QuitMessageTakenByProcessPendingEndsRun) {
  Win32Loop loop;
  bool watchdog = false;
  auto guard = loop.createTimer(2000, true, [&] {
    watchdog = true;
    loop.quit();
  });
  PostQuitMessage(0);
  loop.processPending();
  EXPECT_TRUE(loop.quitRequested());
  loop.run();
  EXPECT_FALSE(watchdog);
}

// The loop's window is a top-level one, so that it hears the end of the session; the handler runs
// when the session ends, not when it was only asked about or the ending was called off.
TEST(Win32Loop, SessionEndRunsTheHandlerOnlyWhenTheSessionEnds) {
  Win32Loop loop;
  int ends = 0;
  loop.setSessionEndHandler([&] { ++ends; });
  EXPECT_EQ(GetAncestor(loop.window(), GA_PARENT), GetDesktopWindow());
  EXPECT_FALSE(IsWindowVisible(loop.window()));
  EXPECT_TRUE(SendMessageW(loop.window(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF));
  SendMessageW(loop.window(), WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
  EXPECT_EQ(ends, 0);
  SendMessageW(loop.window(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_EQ(ends, 1);
}

}  // namespace
}  // namespace tikla
