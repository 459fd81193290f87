/*
 * Checks the text form of IPv4 addresses, the host's own address list and the tick comparison used
 * for deadlines. Addresses are handled as the four bytes lie in memory, and the expectations
 * compare their dotted text.
 */
#include "platform/net_address.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/sockets.h"
#include "platform/threads.h"
#include "platform/wide_string.h"

namespace platform {
namespace {

std::string Text(uint32_t a) {
  char t[16];
  FormatIPv4(a, t, sizeof(t));
  return t;
}

TEST(HostAddresses, OwnNameListsInterfacesThenLoopbackLast) {
  const std::vector<uint32_t> own = HostAddresses(HostName());
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(Text(own.back()), "127.0.0.1");
  for (size_t i = 0; i + 1 < own.size(); ++i) {
    // rfind with position 0 can match just at the start, so 0 means that the text begins with
    // "127.".
    EXPECT_NE(Text(own[i]).rfind("127.", 0), 0u) << Text(own[i]) << " is a loopback address";
  }
  EXPECT_EQ(WideToUtf8(DeviceAddressText()), Text(own.front()));
  EXPECT_EQ(Text(HostAddresses("localhost").at(0)), "127.0.0.1");
}

TEST(FormatIPv4, WritesDottedDecimalAndStopsAtTheRoom) {
  struct Case {
    uint8_t bytes[4];
    size_t cap;  // with the terminator
    const char* expected;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, 16, "0.0.0.0"},
      {{127, 0, 0, 1}, 16, "127.0.0.1"},
      {{255, 255, 255, 255}, 16, "255.255.255.255"},
      {{10, 100, 9, 200}, 16, "10.100.9.200"},
      {{192, 168, 0, 5}, 8, "192.168"},
      {{192, 168, 0, 5}, 1, ""},
  };
  for (const Case& c : cases) {
    uint32_t address;
    // Copying the bytes gives the same memory order on little-endian and big-endian hosts.
    std::memcpy(&address, c.bytes, sizeof(address));
    char text[16] = "unchanged";
    FormatIPv4(address, text, c.cap);
    EXPECT_STREQ(text, c.expected) << "room " << c.cap;
  }
}

TEST(TickCount, DeadlinesSurviveTheWrap) {
  EXPECT_TRUE(TickPassed(10, 5));
  EXPECT_FALSE(TickPassed(5, 10));
  EXPECT_FALSE(TickPassed(7, 7));
  // The sum wraps to 29984, so a plain comparison would call the deadline passed at tick
  // 0xFFFFFFF0.
  const uint32_t deadline = 0xFFFFFFF0u + 30000u;  // set just before the wrap
  EXPECT_FALSE(TickPassed(0xFFFFFFF0u, deadline));
  EXPECT_FALSE(TickPassed(100u, deadline));
  EXPECT_TRUE(TickPassed(deadline + 1, deadline));
}

}  // namespace
}  // namespace platform
