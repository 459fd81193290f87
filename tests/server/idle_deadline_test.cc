#include "server/idle_deadline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

// The deadline is the timeout away at every timeout a setting can hold, the largest included, and
// wherever the clock stands (a 32-bit millisecond count wraps after 49.7 days).
TEST(IdleDeadline, IsTheTimeoutAwayAtTheLargestTimeouts) {
  const uint64_t starts[] = {0, 1000, (uint64_t{1} << 32) - 1500, uint64_t{1} << 40};
  const int64_t timeouts[] = {1,       60,      99999,   2147483,
                              2147484, 4294967, 4294968, std::numeric_limits<int32_t>::max()};
  for (uint64_t now : starts) {
    for (int64_t timeout : timeouts) {
      SCOPED_TRACE(testing::Message() << "now " << now << " timeout " << timeout);
      const uint64_t deadline = IdleDeadline(now, static_cast<int32_t>(timeout));
      EXPECT_EQ(deadline - now, static_cast<uint64_t>(timeout) * 1000u);
      EXPECT_FALSE(IdleDeadlinePassed(now, deadline));
      EXPECT_FALSE(IdleDeadlinePassed(deadline, deadline));
      EXPECT_TRUE(IdleDeadlinePassed(deadline + 1, deadline));
      if (timeout > 1) {
        EXPECT_FALSE(IdleDeadlinePassed(now + 1000, deadline)) << "not after one second";
      }
    }
  }
}

TEST(IdleDeadline, ANegativeTimeoutNeverEndsARun) {
  const uint64_t now = uint64_t{1} << 33;
  const uint64_t deadline = IdleDeadline(now, -1);
  EXPECT_EQ(deadline - now, uint64_t{0xFFFFFFFF} * 1000u);
  EXPECT_FALSE(IdleDeadlinePassed(now + uint64_t{100} * 365 * 24 * 3600 * 1000, deadline));
}

}  // namespace
