#include "server/login_limits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

long MillisecondsSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

TEST(LoginWindow, ClosesWhenItsTimeHasPassedAcrossTheWrapAndAtAnyLength) {
  struct Case {
    uint32_t greeted_at;
    uint32_t now;
    uint32_t window_ms;
    bool closed;
  } const cases[] = {
      {1000, 1000, kLoginWindowMs, false},
      {1000, 1000 + kLoginWindowMs - 1, kLoginWindowMs, false},
      {1000, 1000 + kLoginWindowMs, kLoginWindowMs, true},
      {1000, 1000 + 10 * kLoginWindowMs, kLoginWindowMs, true},
      // The tick count wraps after about 49.7 days: a greeting just before the wrap.
      {0xFFFFFFFFu - 10000, 20000, kLoginWindowMs, false},
      {0xFFFFFFFFu - 10000, 50000, kLoginWindowMs, true},
      // A window as long as the tick count can hold never overflows into an early end.
      {0xFFFFFFF0u, 0x7FFFFFFFu, 0xFFFFFFFFu, false},
      {0, 0xFFFFFFFEu, 0xFFFFFFFFu, false},
      {0, 0xFFFFFFFFu, 0xFFFFFFFFu, true},
      {5, 5, 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoginWindowClosed(c.greeted_at, c.now, c.window_ms), c.closed)
        << c.greeted_at << " " << c.now << " " << c.window_ms;
  }
  EXPECT_EQ(kLoginWindowMs, 60000u);
}

TEST(FailedLoginPause, WaitsItsTimeUnlessTheServerStops) {
  platform::ManualResetEvent stop;
  ASSERT_TRUE(stop.valid());
  Clock::time_point start = Clock::now();
  PauseAfterFailedLogin(&stop, 200);
  EXPECT_GE(MillisecondsSince(start), 200) << "the whole pause";
  start = Clock::now();
  PauseAfterFailedLogin(nullptr, 100);
  EXPECT_GE(MillisecondsSince(start), 100) << "without a stop event";

  // A stop during the pause ends it; a stop already signalled skips it.
  start = Clock::now();
  std::thread stopper([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.Set();
  });
  PauseAfterFailedLogin(&stop, 60000);
  stopper.join();
  EXPECT_LT(MillisecondsSince(start), 30000) << "the stop ended the pause";
  start = Clock::now();
  PauseAfterFailedLogin(&stop);
  EXPECT_LT(MillisecondsSince(start), static_cast<long>(kFailedLoginPauseMs));
}

}  // namespace
