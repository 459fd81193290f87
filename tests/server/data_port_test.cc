// The commands that set up data connections, over an IPv4 and an IPv6 control connection: PORT,
// PASV, EPRT, EPSV and EPSV ALL, and the passive settings (the port range, the announced address).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/sockets.h"
#include "server/settings.h"
#include "tests/support/session_fixture.h"

namespace {

constexpr char kUseIPv4[] = "522 Network protocol not supported, use (1)\r\n";
constexpr char kUseIPv6[] = "522 Network protocol not supported, use (2)\r\n";
constexpr char kIllegal[] = "500 illegal client IP\r\n";
constexpr char kSyntax[] = "501 Syntax error in parameters or arguments.\r\n";
constexpr char kAfterEpsvAll[] = "503 Only EPSV may set up a data connection after EPSV ALL.\r\n";
constexpr char kNoSocket[] = "421 Failed to create socket.\r\n";

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// The port of a 229 reply, 0 when it is none.
unsigned ExtendedPassivePort(const std::string& reply) {
  unsigned port = 0;
  if (std::sscanf(reply.c_str(), "229 Entering Extended Passive Mode (|||%u|)\r\n", &port) != 1) {
    return 0;
  }
  return reply == "229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)\r\n" ? port
                                                                                              : 0;
}

// The port of a 227 reply, 0 when it is none.
unsigned PassivePort(const std::string& reply) {
  unsigned h[4], p1 = 0, p2 = 0;
  if (std::sscanf(reply.c_str(), "227 Entering Passive Mode (%u,%u,%u,%u,%u,%u).", &h[0], &h[1],
                  &h[2], &h[3], &p1, &p2) != 6) {
    return 0;
  }
  return p1 * 256 + p2;
}

class DataPort : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    LogIn();
  }
  void TearDown() override {
    if (session_->passive_socket != platform::INVALID_SOCKET) {
      platform::CloseSocket(session_->passive_socket);
    }
    SessionTest::TearDown();
  }
  // The control connection comes from ::1, as an IPv6 client's does.
  void BecomeIPv6() {
    platform::ParseAddress("::1", &session_->peer_address);
    session_->local_address = session_->peer_address;
    std::strcpy(session_->client_address, "::1");
  }
  platform::AddressFamily ListenerFamily() {
    platform::SocketAddress bound;
    EXPECT_TRUE(platform::LocalAddress(session_->passive_socket, &bound));
    return bound.family;
  }
  // A listener on `port` below the ephemeral range, or INVALID_SOCKET when it is taken.
  static platform::SOCKET Hold(uint16_t port) {
    const platform::SOCKET s = platform::OpenTcpSocket();
    if (platform::Bind(s, 0, platform::HostToNetwork16(port)) && platform::Listen(s, 1)) return s;
    platform::CloseSocket(s);
    return platform::INVALID_SOCKET;
  }
};

TEST_F(DataPort, OverIPv4EveryCommandServesAndChecksTheClient) {
  struct Case {
    const char* line;
    const char* reply;  // exact; null for a 229
  } const cases[] = {
      {"EPSV", nullptr},
      {"EPSV 1", nullptr},
      {"EPSV 2", kUseIPv4},
      {"EPSV 3", kUseIPv4},
      {"EPSV x", kSyntax},
      {"EPRT |1|127.0.0.1|1025|", "200 EPRT command successful.\r\n"},
      {"EPRT |1|10.0.0.5|1025|", kIllegal},
      {"EPRT |2|::1|1025|", kUseIPv4},
      {"EPRT |3|127.0.0.1|1025|", kUseIPv4},
      {"EPRT |1|127.0.0.1|0|", kSyntax},
      {"EPRT 127,0,0,1,4,1", kSyntax},
      {"PORT 127,0,0,1,4,1", "200 PORT command successful.\r\n"},
  };
  for (const Case& c : cases) {
    const std::string reply = Run(c.line);
    if (c.reply == nullptr) {
      EXPECT_NE(ExtendedPassivePort(reply), 0u) << c.line << ": " << reply;
      EXPECT_EQ(session_->passive, 1) << c.line;
      EXPECT_EQ(ListenerFamily(), platform::AddressFamily::kIPv4) << c.line;
    } else {
      EXPECT_EQ(reply, c.reply) << c.line;
    }
  }
}

TEST_F(DataPort, EprtIsActiveModeToTheClientAndTheUnspecifiedAddressIsTheClient) {
  ASSERT_NE(ExtendedPassivePort(Run("EPSV")), 0u);
  ASSERT_EQ(Run("EPRT |1|0.0.0.0|4660|"), "200 EPRT command successful.\r\n");
  EXPECT_EQ(session_->passive, 0);
  EXPECT_EQ(session_->passive_socket, platform::INVALID_SOCKET);
  char text[platform::kAddressTextBytes];
  platform::FormatAddress(session_->data_address, text, sizeof(text));
  EXPECT_STREQ(text, "127.0.0.1");
  EXPECT_EQ(platform::NetworkToHost16(session_->data_address.port), 4660);
  // A refused EPRT leaves no data address behind.
  EXPECT_EQ(Run("EPRT |1|10.0.0.5|1025|"), kIllegal);
  EXPECT_EQ(session_->data_address.port, 0);
}

TEST_F(DataPort, OverIPv6PasvAndPortAreRefusedAndTheExtendedCommandsServe) {
  BecomeIPv6();
  struct Case {
    const char* line;
    const char* reply;  // exact; null for a 229
  } const cases[] = {
      {"PASV", kUseIPv6},
      {"PORT 127,0,0,1,4,1", kUseIPv6},
      {"EPSV", nullptr},
      {"EPSV 2", nullptr},
      {"EPSV 1", kUseIPv6},
      {"EPRT |1|127.0.0.1|1025|", kUseIPv6},
      {"EPRT |2|::2|1025|", kIllegal},
      {"EPRT |2|0::1|1025|", "200 EPRT command successful.\r\n"},
      {"EPRT |2|::|1025|", "200 EPRT command successful.\r\n"},
  };
  for (const Case& c : cases) {
    const std::string reply = Run(c.line);
    if (c.reply == nullptr) {
      EXPECT_NE(ExtendedPassivePort(reply), 0u) << c.line << ": " << reply;
      EXPECT_EQ(ListenerFamily(), platform::AddressFamily::kIPv6) << c.line;
    } else {
      EXPECT_EQ(reply, c.reply) << c.line;
    }
  }
  EXPECT_EQ(session_->data_address.family, platform::AddressFamily::kIPv6);
}

TEST_F(DataPort, AfterEpsvAllOnlyEpsvSetsUpDataConnections) {
  for (const char* all : {"EPSV ALL", "EPSV all"}) {
    session_->epsv_all = false;
    EXPECT_EQ(Run(all), "200 EPSV ALL ok.\r\n");
    EXPECT_TRUE(session_->epsv_all);
  }
  for (const char* line : {"PASV", "PORT 127,0,0,1,4,1", "EPRT |1|127.0.0.1|1025|"}) {
    EXPECT_EQ(Run(line), kAfterEpsvAll) << line;
  }
  EXPECT_EQ(session_->passive, 0);
  EXPECT_NE(ExtendedPassivePort(Run("EPSV")), 0u);
}

TEST_F(DataPort, ThePassiveRangeIsHonouredAndAFullOneIsAFailedPasv) {
  // Two ports next to each other, both held by this test.
  uint16_t low = static_cast<uint16_t>(20000 + (getpid() * 7) % 9000);
  platform::SOCKET held_low = platform::INVALID_SOCKET, held_high = platform::INVALID_SOCKET;
  for (; held_high == platform::INVALID_SOCKET; ++low) {
    platform::CloseSocket(held_low);
    held_low = Hold(low);
    if (held_low != platform::INVALID_SOCKET) held_high = Hold(low + 1);
  }
  --low;
  const uint16_t high = static_cast<uint16_t>(low + 1);
  StoreSetting(ServerSettings.pasvmin, low);
  StoreSetting(ServerSettings.pasvmax, high);
  // Both ports taken: PASV and EPSV fail as a PASV without a socket does.
  EXPECT_EQ(Run("PASV"), kNoSocket);
  EXPECT_EQ(Run("EPSV"), kNoSocket);
  // One freed: every passive listener takes it, whatever came before.
  platform::CloseSocket(held_high);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(PassivePort(Run("PASV")), high);
    EXPECT_EQ(ExtendedPassivePort(Run("EPSV")), high);
  }
  // A new setting counts from the next PASV.
  StoreSetting(ServerSettings.pasvmin, 0);
  StoreSetting(ServerSettings.pasvmax, 0);
  const unsigned any = PassivePort(Run("PASV"));
  EXPECT_NE(any, 0u);
  EXPECT_NE(any, high);
  platform::CloseSocket(held_low);
}

TEST_F(DataPort, PasvaddrIsThe227Address) {
  SetTextSetting(&ServerSettingsRecord::pasvaddr, u"203.0.113.5");
  EXPECT_TRUE(StartsWith(Run("PASV"), "227 Entering Passive Mode (203,0,113,5,"));
  // EPSV names no address.
  EXPECT_NE(ExtendedPassivePort(Run("EPSV")), 0u);
  SetTextSetting(&ServerSettingsRecord::pasvaddr, u"");
  session_->local_address.address = platform::HostToNetwork32(0x7F000001);
  EXPECT_TRUE(StartsWith(Run("PASV"), "227 Entering Passive Mode (127,0,0,1,"));
}

}  // namespace
