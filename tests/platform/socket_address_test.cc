// Addresses of both families, and the server's listening socket: one socket for IPv4 and IPv6
// that shows an IPv4 client as a.b.c.d, or a socket for one address that takes nothing else.
#include "platform/socket_address.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/sockets.h"

namespace platform {
namespace {

std::string Text(const SocketAddress& a) {
  char t[kAddressTextBytes];
  FormatAddress(a, t, sizeof(t));
  return t;
}

SocketAddress Parsed(const char* text) {
  SocketAddress a;
  EXPECT_TRUE(ParseAddress(text, &a)) << text;
  return a;
}

// Whether this machine has IPv6 on its loopback interface.
bool HasIPv6Loopback() {
  const SOCKET s = OpenTcpSocket(AddressFamily::kIPv6);
  SocketAddress loopback = Parsed("::1");
  // Opening an IPv6 socket is not proof enough, as the address itself may be missing; binding to
  // ::1 shows that it is there. Port 0 lets the system pick a free one.
  const bool ok = s != INVALID_SOCKET && BindListeningSocket(s, &loopback, 0);
  CloseSocket(s);
  return ok;
}

TEST(SocketAddress, ReadsAndWritesBothFamilies) {
  struct Case {
    const char* text;
    bool ok;
    AddressFamily family;
    const char* shown;
  } const cases[] = {
      {"127.0.0.1", true, AddressFamily::kIPv4, "127.0.0.1"},
      {"0.0.0.0", true, AddressFamily::kIPv4, "0.0.0.0"},
      {"::1", true, AddressFamily::kIPv6, "::1"},
      {"2001:DB8:0:0:0:0:0:1", true, AddressFamily::kIPv6, "2001:db8::1"},
      {"::", true, AddressFamily::kIPv6, "::"},
      // An IPv4 address in IPv6 form is the IPv4 address.
      {"::ffff:192.0.2.7", true, AddressFamily::kIPv4, "192.0.2.7"},
      {"::FFFF:c000:0207", true, AddressFamily::kIPv4, "192.0.2.7"},
      {"", false, AddressFamily::kIPv4, ""},
      {"localhost", false, AddressFamily::kIPv4, ""},
      {"127.1", false, AddressFamily::kIPv4, ""},
      {"127.0.0.01", false, AddressFamily::kIPv4, ""},
      {"256.0.0.1", false, AddressFamily::kIPv4, ""},
      {" 127.0.0.1", false, AddressFamily::kIPv4, ""},
      {"127.0.0.1:21", false, AddressFamily::kIPv4, ""},
      {"[::1]", false, AddressFamily::kIPv4, ""},
      {"fe80::1%lo", false, AddressFamily::kIPv4, ""},
      {"1:2:3:4:5:6:7:8:9", false, AddressFamily::kIPv4, ""},
  };
  for (const Case& c : cases) {
    SocketAddress a;
    // A mark to tell the outcomes apart: a refused text must leave the 99 in place, and an
    // accepted one must set the port to 0.
    a.port = 99;
    ASSERT_EQ(ParseAddress(c.text, &a), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(a.port, 99) << "a refused text changes nothing: " << c.text;
      continue;
    }
    EXPECT_EQ(a.family, c.family) << c.text;
    EXPECT_EQ(Text(a), c.shown) << c.text;
    EXPECT_EQ(a.port, 0) << c.text;
  }
}

TEST(SocketAddress, TheLongestTextFitsAndASmallRoomCuts) {
  SocketAddress a = Parsed("ffff:ffff:ffff:ffff:ffff:ffff:ffff:fffe");
  EXPECT_EQ(Text(a), "ffff:ffff:ffff:ffff:ffff:ffff:ffff:fffe");
  // Room for four characters and the terminator, so the text is cut right before its first colon.
  char small[5];
  FormatAddress(a, small, sizeof(small));
  EXPECT_STREQ(small, "ffff");
  // The scope is an interface index, shown as the interface's name after a percent sign; this
  // makes the text three characters longer than the 39 of the bare address.
  a.scope = 1;  // the loopback interface
  EXPECT_EQ(Text(a), "ffff:ffff:ffff:ffff:ffff:ffff:ffff:fffe%lo");
}

TEST(SocketAddress, SameHostComparesFamilyAndAddressOnly) {
  SocketAddress a = Parsed("::1"), b = Parsed("::1");
  b.port = 21;
  b.scope = 1;
  EXPECT_TRUE(SameHost(a, b));
  EXPECT_FALSE(SameHost(a, Parsed("::2")));
  // Parsing turns the IPv4-mapped form into a plain IPv4 address, so both sides have the same
  // family by the time they are compared.
  EXPECT_TRUE(SameHost(Parsed("127.0.0.1"), Parsed("::ffff:127.0.0.1")));
  // 0.0.0.1 and ::1 hold the same last bytes, in different families.
  EXPECT_FALSE(SameHost(Parsed("0.0.0.1"), Parsed("::1")));
  EXPECT_TRUE(IsUnspecified(Parsed("::")));
  EXPECT_TRUE(IsUnspecified(Parsed("0.0.0.0")));
  EXPECT_FALSE(IsUnspecified(Parsed("::1")));
}

// Listens where `where` says (null: every address) on a port the system picks.
SOCKET Listening(const SocketAddress* where, uint16_t* port) {
  const SOCKET s = OpenListeningSocket(where);
  SocketAddress bound;
  // The steps stop at the first failure and their order matters: the port is settled by the bind,
  // so LocalAddress can read it only afterwards. bound.port stays in network order, as
  // ConnectAndAccept passes it on unchanged.
  if (s == INVALID_SOCKET || !BindListeningSocket(s, where, 0) || !Listen(s, 4) ||
      !LocalAddress(s, &bound)) {
    CloseSocket(s);
    return INVALID_SOCKET;
  }
  *port = bound.port;
  return s;
}

// What a connection shows at the server: the client's address and the server's own end.
struct Accepted {
  std::string peer;  // "" when the connection was refused
  std::string local;
  bool local_ipv4 = false;
};

// Connects to `to` at `port` and accepts on `listener`.
Accepted ConnectAndAccept(SOCKET listener, const char* to, uint16_t port) {
  SocketAddress target = Parsed(to);
  target.port = port;
  // The socket must be of the target's family, or the connection would fail for that reason and
  // look like a refusal by the listener.
  const SOCKET client = OpenTcpSocket(target.family);
  Accepted result;
  if (!Connect(client, target, 2000)) {
    CloseSocket(client);
    return result;
  }
  // One thread is enough for both ends: the kernel completes the connection in the listen queue,
  // so Connect returns before Accept is called.
  EXPECT_EQ(WaitReadable(listener, 2000), WaitResult::kReadable);
  SocketAddress peer, local;
  const SOCKET accepted = Accept(listener, &peer);
  EXPECT_TRUE(LocalAddress(accepted, &local));
  result.peer = Text(peer);
  result.local = Text(local);
  // Kept apart from the text, so that the test can check the family itself and not just how the
  // address is written.
  result.local_ipv4 = local.family == AddressFamily::kIPv4;
  CloseSocket(accepted);
  CloseSocket(client);
  return result;
}

TEST(ListeningSocket, EveryAddressTakesBothFamiliesAndShowsIPv4AsItIs) {
  if (!HasIPv6Loopback()) GTEST_SKIP() << "no IPv6 on the loopback interface";
  uint16_t port = 0;
  const SOCKET listener = Listening(nullptr, &port);
  ASSERT_NE(listener, INVALID_SOCKET);
  const Accepted v4 = ConnectAndAccept(listener, "127.0.0.1", port);
  EXPECT_EQ(v4.peer, "127.0.0.1");
  EXPECT_EQ(v4.local, "127.0.0.1");
  EXPECT_TRUE(v4.local_ipv4) << "the server's own end of an IPv4 connection is IPv4";
  const Accepted v6 = ConnectAndAccept(listener, "::1", port);
  EXPECT_EQ(v6.peer, "::1");
  EXPECT_FALSE(v6.local_ipv4);
  CloseSocket(listener);
}

// In the first case both addresses are loopback ones of this machine, so the refusal comes from
// the listener's bind and not from an address that cannot be reached. The rows that need IPv6 are
// passed over one by one where it is missing.
TEST(ListeningSocket, OneAddressTakesNoOther) {
  struct Case {
    const char* where;
    const char* served;
    const char* refused;
    bool needs_ipv6;
  } const cases[] = {
      {"127.0.0.2", "127.0.0.2", "127.0.0.1", false},
      {"127.0.0.1", "127.0.0.1", "::1", true},
      {"::1", "::1", "127.0.0.1", true},
  };
  const bool ipv6 = HasIPv6Loopback();
  for (const Case& c : cases) {
    if (c.needs_ipv6 && !ipv6) continue;
    SCOPED_TRACE(c.where);
    const SocketAddress where = Parsed(c.where);
    uint16_t port = 0;
    const SOCKET listener = Listening(&where, &port);
    ASSERT_NE(listener, INVALID_SOCKET);
    EXPECT_EQ(ConnectAndAccept(listener, c.served, port).local, c.served);
    EXPECT_EQ(ConnectAndAccept(listener, c.refused, port).peer, "");
    CloseSocket(listener);
  }
}

TEST(EphemeralListener, TakesItsFamilyAndItsRange) {
  for (const AddressFamily family : {AddressFamily::kIPv4, AddressFamily::kIPv6}) {
    if (family == AddressFamily::kIPv6 && !HasIPv6Loopback()) continue;
    SocketAddress bound;
    const SOCKET s = OpenEphemeralListener(family, {}, 1, &bound);
    ASSERT_NE(s, INVALID_SOCKET);
    SocketAddress local;
    ASSERT_TRUE(LocalAddress(s, &local));
    EXPECT_EQ(local.family, family);
    EXPECT_EQ(local.port, bound.port);
    CloseSocket(s);
  }
  // A range of three ports: three listeners at once take all of it, a fourth finds none.
  uint16_t first = 0;
  // Looks for three neighbouring ports that are free, in steps of three from 21000; first stays 0
  // until they are found, which also ends the loop. A probe is closed right after its bind, so
  // that the port is free again for the listeners below.
  for (uint16_t p = 21000; p < 29000 && first == 0; p += 3) {
    int free = 0;
    for (uint16_t q = p; q < p + 3; ++q) {
      const SOCKET probe = OpenTcpSocket();
      free += Bind(probe, 0, HostToNetwork16(q)) ? 1 : 0;
      CloseSocket(probe);
    }
    if (free == 3) first = p;
  }
  ASSERT_NE(first, 0);
  // Both ends belong to the range: with first = 21000 it is 21000 to 21002. The sum is an int, so
  // the braces need the cast.
  const PortRange range{first, static_cast<uint16_t>(first + 2)};
  SOCKET held[3];
  int seen = 0;
  // By reference, so that the sockets land in held and stay open; a closed one would give its port
  // back and the fourth attempt could succeed.
  for (SOCKET& s : held) {
    SocketAddress bound;
    s = OpenEphemeralListener(AddressFamily::kIPv4, range, 1, &bound);
    ASSERT_NE(s, INVALID_SOCKET);
    const uint16_t port = NetworkToHost16(bound.port);
    EXPECT_GE(port, range.first);
    EXPECT_LE(port, range.last);
    // One bit for a port's place in the range: places 0, 1 and 2 give 1 + 2 + 4 = 7 in any order,
    // while a repeated port would leave a bit unset.
    seen |= 1 << (port - range.first);
  }
  EXPECT_EQ(seen, 7) << "each port of the range once";
  SocketAddress bound;
  EXPECT_EQ(OpenEphemeralListener(AddressFamily::kIPv4, range, 1, &bound), INVALID_SOCKET);
  for (SOCKET s : held) CloseSocket(s);
}

}  // namespace
}  // namespace platform
