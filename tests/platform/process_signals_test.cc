// Signals as messages, in a test program of its own: the signals are blocked before its first
// thread starts, as a program does first thing in main.
#include "platform/process_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "platform/message_loop.h"
#include "platform/threads.h"

namespace {

constexpr uint32_t kStop = platform::WM_USER + 1;
constexpr uint32_t kReload = platform::WM_USER + 2;

TEST(ProcessSignals, EachSignalPostsItsOwnMessageAsOftenAsItArrives) {
  platform::BlockProcessSignals({platform::ProcessSignal::kInterrupt,
                                 platform::ProcessSignal::kTerminate,
                                 platform::ProcessSignal::kHangUp});
  // The watching thread runs to the end of the process: its target lives as long.
  static platform::MessageLoop& loop = *new platform::MessageLoop;
  ASSERT_TRUE(platform::WatchProcessSignals(&loop, {{platform::ProcessSignal::kHangUp, kReload},
                                                    {platform::ProcessSignal::kTerminate, kStop},
                                                    {platform::ProcessSignal::kInterrupt, kStop}}));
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
  }
}

}  // namespace
