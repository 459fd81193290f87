// Signals as messages, in a test program of its own: the signals are blocked before its first
// thread starts, as a program does first thing in main.
#include "platform/process_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "platform/message_loop.h"
#include "platform/threads.h"

namespace {

constexpr uint32_t kStop = platform::WM_USER + 1;
constexpr uint32_t kReload = platform::WM_USER + 2;
constexpr uint32_t kMarker = platform::WM_USER + 3;

// SIGHUP's message is merged through this flag, as a program's reloads are.
std::atomic<bool> g_reload_pending{false};

// The loop that the one watching thread of this program posts to. The thread runs to the end of
// the process: its target lives as long.
platform::MessageLoop& WatchedLoop() {
  static platform::MessageLoop& loop = *[] {
    platform::BlockProcessSignals({platform::ProcessSignal::kInterrupt,
                                   platform::ProcessSignal::kTerminate,
                                   platform::ProcessSignal::kHangUp});
    auto* l = new platform::MessageLoop;
    EXPECT_TRUE(platform::WatchProcessSignals(
        l, {{platform::ProcessSignal::kHangUp, kReload, &g_reload_pending},
            {platform::ProcessSignal::kTerminate, kStop},
            {platform::ProcessSignal::kInterrupt, kStop}}));
    return l;
  }();
  return loop;
}

TEST(ProcessSignals, EachSignalPostsItsOwnMessage) {
  platform::MessageLoop& loop = WatchedLoop();
  // One at a time: signals of one kind that are pending together count once.
  const struct {
    int signal;
    uint32_t message;
  } cases[] = {
      {SIGHUP, kReload}, {SIGHUP, kReload}, {SIGTERM, kStop}, {SIGINT, kStop}, {SIGHUP, kReload}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    ASSERT_EQ(kill(getpid(), c.signal), 0);
    const platform::Message m = loop.Get();
    EXPECT_EQ(m.message, c.message);
    EXPECT_EQ(m.wparam, 0u);
    EXPECT_EQ(m.lparam, 0);
    // The reload starts: the next SIGHUP asks for another.
    if (m.message == kReload) g_reload_pending.store(false);
  }
}

TEST(ProcessSignals, MergedSignalsLeaveOneMessageWaitingAndLoseNoneAfterTheWorkStarts) {
  platform::MessageLoop& loop = WatchedLoop();
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(kill(getpid(), SIGHUP), 0);
  EXPECT_EQ(loop.Get().message, kReload);
  // Until the receiver clears the flag, no further SIGHUP posts anything: the marker posted now
  // is the next message, whatever the watching thread still takes.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(kill(getpid(), SIGHUP), 0);
  loop.Post(kMarker, 0, 0);
  EXPECT_EQ(loop.Get().message, kMarker);
  // Signals of another kind are not held back by the merged one.
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  EXPECT_EQ(loop.Get().message, kStop);
  // The work started: the next SIGHUP is a reload of its own.
  g_reload_pending.store(false);
  ASSERT_EQ(kill(getpid(), SIGHUP), 0);
  EXPECT_EQ(loop.Get().message, kReload);
  g_reload_pending.store(false);
}

}  // namespace
