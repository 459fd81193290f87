/*
 * Checks how the machine's own addresses are listed, chosen and written as text, and how tick
 * deadlines compare across the 32-bit wrap. InNetworkNamespaces needs interfaces with known
 * addresses, so it builds them in a fresh network namespace and starts this same program there
 * again. That second run is filtered to DeviceAddressesChild, takes its expectations from two
 * environment variables and reports through its exit status. With the first variable unset, as in
 * an ordinary run, the child test skips itself.
 */
#include "platform/net_address.h"

#include <fnmatch.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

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
  // The bound leaves out the last entry, which is the loopback one; rfind at position 0 gives 0
  // just for a text that starts with "127.".
  for (size_t i = 0; i + 1 < own.size(); ++i) {
    EXPECT_NE(Text(own[i]).rfind("127.", 0), 0u) << Text(own[i]) << " is a loopback address";
  }
  EXPECT_EQ(WideToUtf8(DeviceAddressText()), Text(own.front()));
  EXPECT_EQ(Text(HostAddresses("localhost").at(0)), "127.0.0.1");
}

std::string Text(const SocketAddress& a) {
  char t[kAddressTextBytes];
  FormatAddress(a, t, sizeof(t));
  return t;
}

SocketAddress Parsed(const char* text) {
  SocketAddress a;
  // EXPECT and not ASSERT, since ASSERT returns no value and this function must; after a failure
  // the caller goes on with what the address then holds.
  EXPECT_TRUE(ParseAddress(text, &a)) << text;
  return a;
}

TEST(ReachableAddress, IsTheListenedOneOrTheDevicesBestOfAFamilyServed) {
  struct Case {
    std::vector<const char*> own;  // as DeviceAddresses orders them
    const char* listen;            // null: every address
    const char* expected;
  };
  const Case cases[] = {
      {{"192.0.2.5", "2001:db8::5", "fe80::5"}, nullptr, "192.0.2.5"},
      {{"2001:db8::5", "fe80::5"}, nullptr, "2001:db8::5"},
      {{"fd00::5", "fe80::5"}, nullptr, "fd00::5"},
      {{"fe80::5"}, nullptr, "fe80::5"},
      {{}, nullptr, "127.0.0.1"},
      {{"192.0.2.5", "2001:db8::5"}, "::", "192.0.2.5"},
      {{"2001:db8::5"}, "::", "2001:db8::5"},
      {{"2001:db8::5", "fe80::5"}, "0.0.0.0", "127.0.0.1"},
      {{"2001:db8::5", "192.0.2.5"}, "0.0.0.0", "192.0.2.5"},
      {{"192.0.2.5", "2001:db8::5"}, "2001:db8::5", "2001:db8::5"},
      {{"192.0.2.5", "2001:db8::5"}, "fd00::9", "fd00::9"},
      {{"192.0.2.5"}, "127.0.0.2", "127.0.0.2"},
      {{"192.0.2.5", "2001:db8::5"}, "::1", "::1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listen ? c.listen : "every address");
    std::vector<SocketAddress> own;
    for (const char* a : c.own) own.push_back(Parsed(a));
    SocketAddress listen;
    if (c.listen != nullptr) listen = Parsed(c.listen);
    EXPECT_EQ(Text(ReachableAddress(own, c.listen ? &listen : nullptr)), c.expected);
  }
}

// The child of the next test, inside a network namespace that the parent set up: the device's
// addresses and the text shown for them are the ones the parent expects.
TEST(DeviceAddressesChild, AreTheNamespaces) {
  const char* expected = getenv("VORSEND_EXPECTED_ADDRESSES");
  if (expected == nullptr) GTEST_SKIP() << "runs inside DeviceAddresses.InNetworkNamespaces";
  std::string listed;
  for (const SocketAddress& a : DeviceAddresses()) listed += (listed.empty() ? "" : " ") + Text(a);
  // fnmatch returns 0 for a match. The system makes up the host part of a temporary address, so
  // the table can only give it as 2001:db8::*; an empty pattern matches just an empty list.
  EXPECT_EQ(fnmatch(expected, listed.c_str(), 0), 0) << listed << " is not " << expected;
  EXPECT_EQ(WideToUtf8(DeviceAddressText()), getenv("VORSEND_EXPECTED_SHOWN"));
}

// Real interfaces in a network namespace of their own (a user namespace's, so no root is needed):
// a veth pair whose one end has the case's addresses, no address made by the system.
TEST(DeviceAddresses, InNetworkNamespaces) {
  struct Case {
    const char* name;
    // This text ends up between double quotes on the outer shell's command line, so it may hold
    // single quotes but no double quote, dollar sign or backquote.
    const char* setup;     // shell commands run in the namespace
    const char* expected;  // DeviceAddresses, in order (a shell pattern)
    const char* shown;     // DeviceAddressText
  };
  const Case cases[] = {
      {"IPv6 only: global and link-local",
       "ip addr add fe80::5/64 dev v0 nodad; ip addr add 2001:db8::5/64 dev v0 nodad; "
       "ip link set v0 up",
       "2001:db8::5 fe80::5%v0", "2001:db8::5"},
      {"IPv6 only: unique-local and link-local",
       "ip addr add fe80::5/64 dev v0 nodad; ip addr add fd00::5/64 dev v0 nodad; ip link set v0 "
       "up",
       "fd00::5 fe80::5%v0", "fd00::5"},
      {"IPv6 only: link-local", "ip addr add fe80::5/64 dev v0 nodad; ip link set v0 up",
       "fe80::5%v0", "fe80::5"},
      {"IPv4 of a later interface before IPv6",
       "ip addr add fe80::5/64 dev v0 nodad; ip addr add 2001:db8::5/64 dev v0 nodad; "
       "ip link set v0 up; ip addr add 192.0.2.7/24 dev v1; ip link set v1 up",
       "192.0.2.7 2001:db8::5 fe80::5%v0", "192.0.2.7"},
      {"an interface that is down", "ip addr add 2001:db8::5/64 dev v0 nodad", "", "127.0.0.1"},
      // v1 (listed first: its index is the lower) checks a new address for duplicates for 100 s;
      // v0 makes a temporary address from 2001:db8::5 and has a deprecated one.
      {"stable before temporary, deprecated and tentative",
       "sysctl -qw net.ipv6.conf.v0.use_tempaddr=2 net.ipv6.conf.v0.accept_dad=0 "
       "net.ipv6.conf.v1.dad_transmits=100 && ip link set v0 up && ip link set v1 up && "
       "ip addr add 2001:db8:3::1/64 dev v1 && ip addr add 2001:db8::5/64 dev v0 mngtmpaddr && "
       "ip addr add 2001:db8:1::9/64 dev v0 preferred_lft 0 valid_lft 3600",
       "2001:db8::5 2001:db8::* 2001:db8:1::9 2001:db8:3::1", "2001:db8::5"},
      // v1 answers v0's check of the same address: v0's is a duplicate.
      {"a duplicate on the link left out",
       "ip link set v0 up && ip link set v1 up && ip addr add 2001:db8::d/64 dev v1 nodad && "
       "ip addr add 2001:db8::d/64 dev v0 && timeout 10 sh -c 'until ip -6 addr show dev v0 "
       "dadfailed | grep -q inet6; do sleep 0.05; done'",
       "2001:db8::d", "2001:db8::d"},
  };
  if (std::system("unshare -rn true 2>/dev/null") != 0)
    GTEST_SKIP() << "no network namespaces here";
  // Resolved here, because within the script /proc/self/exe would name the shell.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A failure of any step in the && chain reaches exit 77, which tells "cannot run here" from a
    // failed check. With addrgenmode none the kernel adds no link-local address of its own when an
    // end comes up. exec makes the child's exit status the shell's.
    const std::string script =
        "ip link set lo up && ip link add v0 type veth peer name v1 && "
        "ip link set v0 addrgenmode none && ip link set v1 addrgenmode none || exit 77; " +
        std::string(c.setup) + " && VORSEND_EXPECTED_ADDRESSES='" + c.expected +
        "' VORSEND_EXPECTED_SHOWN='" + c.shown + "' exec " + self +
        " --gtest_filter=DeviceAddressesChild.AreTheNamespaces";
    const std::string command = "unshare -rn sh -c \"" + script + "\" >&2";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no network namespace with veth here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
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
    // Copying the bytes puts the first octet first in memory, whatever the machine's byte order.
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
  // 0xFFFFFFF0 is 16 below the wrap, so the deadline comes out as 30000 - 16 = 29984. The tick
  // 0xFFFFFFF0 is the larger number and yet lies before it; at tick 100 there are 29884 left.
  const uint32_t deadline = 0xFFFFFFF0u + 30000u;  // set just before the wrap
  EXPECT_FALSE(TickPassed(0xFFFFFFF0u, deadline));
  EXPECT_FALSE(TickPassed(100u, deadline));
  EXPECT_TRUE(TickPassed(deadline + 1, deadline));
}

}  // namespace
}  // namespace platform
