// The platform names why a bind or listen failed, from the system's own error, so that the
// programs can tell the operator the real cause.
#include <gtest/gtest.h>

#include <thread>

#include "platform/sockets.h"

namespace {

using platform::SocketError;

// A listening socket on the wildcard address and a port the system picks.
platform::SOCKET ListenAnywhere(uint16_t* port) {
  const platform::SOCKET s = platform::OpenTcpSocket();
  platform::SocketAddress bound;
  if (!platform::Bind(s, 0, 0) || !platform::Listen(s, 4) || !platform::LocalAddress(s, &bound)) {
    platform::CloseSocket(s);
    return platform::INVALID_SOCKET;
  }
  *port = bound.port;
  return s;
}

TEST(SocketError, BindFailuresAreNamedForTheirCause) {
  uint16_t taken_port = 0;
  const platform::SOCKET taken = ListenAnywhere(&taken_port);
  ASSERT_NE(taken, platform::INVALID_SOCKET);
  struct Case {
    const char* what;
    uint32_t address;  // network order
    uint16_t port;     // network order
    SocketError expected;
  } const cases[] = {
      {"a port another socket listens on", 0, taken_port, SocketError::kAddressInUse},
      // 192.0.2.1 (TEST-NET-1) is never one of this machine's addresses.
      {"an address the machine lacks", platform::HostToNetwork32(0xC0000201),
       platform::HostToNetwork16(0), SocketError::kAddressNotAvailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const platform::SOCKET s = platform::OpenTcpSocket();
    ASSERT_NE(s, platform::INVALID_SOCKET);
    EXPECT_FALSE(platform::Bind(s, c.address, c.port));
    EXPECT_EQ(platform::LastSocketError(), c.expected);
    platform::CloseSocket(s);
  }
  platform::CloseSocket(taken);
}

TEST(SocketError, EachThreadKeepsItsOwn) {
  uint16_t taken_port = 0;
  const platform::SOCKET taken = ListenAnywhere(&taken_port);
  ASSERT_NE(taken, platform::INVALID_SOCKET);
  const platform::SOCKET s = platform::OpenTcpSocket();
  EXPECT_FALSE(platform::Bind(s, 0, taken_port));
  SocketError other = SocketError::kOther;
  std::thread([&] { other = platform::LastSocketError(); }).join();
  EXPECT_EQ(other, SocketError::kNone);
  EXPECT_EQ(platform::LastSocketError(), SocketError::kAddressInUse);
  platform::CloseSocket(s);
  platform::CloseSocket(taken);
}

}  // namespace
