#include "server/listener.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/sockets.h"
#include "server/session_table.h"
#include "session/session.h"
#include "tests/support/device_fixture.h"

namespace {

class ListenerTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_TRUE(InitServer(&log_));
  }
  void TearDown() override {
    StopServer();
    WaitForThreads(0);
    InitServer(nullptr);
    DeviceTest::TearDown();
  }
  static bool WaitForThreads(int n) {
    for (int i = 0; i < 500 && LiveServerThreads() != n; ++i) platform::Sleep(10);
    return LiveServerThreads() == n;
  }
  // A connection from the loopback address `source` (host order) to `port`.
  static int Connect(uint16_t port, uint32_t source = INADDR_LOOPBACK) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(source);
    if (bind(s, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0) {
      close(s);
      return -1;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
      close(s);
      return -1;
    }
    timeval tv{5, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    return s;
  }
  static std::string ReadSome(int s) {
    char buf[512];
    const ssize_t n = recv(s, buf, sizeof(buf), 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }
  std::vector<std::string> Logged() {
    std::vector<std::string> out;
    while (CLogMsg* m = log_.TakeLogMessage()) {
      out.push_back(std::string(m->text().begin(), m->text().end()));
      delete m;
    }
    return out;
  }
  LogTarget log_{nullptr};
};

TEST_F(ListenerTest, StartStopAndStartAgainOnTheSamePort) {
  // Port 0 lets the system pick a free port; the restarts below reuse the one it picked.
  ASSERT_EQ(StartServer(0), 1);
  const uint16_t port = ListeningPort();
  ASSERT_NE(port, 0);
  EXPECT_EQ(ServerRunning.load(), 1);
  for (int round = 0; round < 20; ++round) {
    StopServer();
    EXPECT_EQ(ServerRunning.load(), 0);
    // Started again at once, before the old accept thread has had its second to notice.
    ASSERT_EQ(StartServer(port), 1) << "round " << round;
    // The old loop has ended before the new one started; its thread is gone moments later.
    EXPECT_TRUE(WaitForThreads(1)) << "exactly one accept thread";
  }
  const int c = Connect(port);
  ASSERT_GE(c, 0);
  EXPECT_EQ(ReadSome(c), "220 Brivo FTP Server\r\n");
  // Two threads are the accept thread and the one serving this client.
  EXPECT_TRUE(WaitForThreads(2));
  // A stop ends idle sessions without a reply.
  StopServer();
  EXPECT_EQ(ReadSome(c), "");
  close(c);
  EXPECT_TRUE(WaitForThreads(0));
}

TEST_F(ListenerTest, APortInUseIsReportedAndNothingRuns) {
  const int blocker = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)), 0);
  ASSERT_EQ(listen(blocker, 1), 0);
  socklen_t len = sizeof(sa);
  getsockname(blocker, reinterpret_cast<sockaddr*>(&sa), &len);
  // Discards anything logged so far, so the comparison below sees only what the failed start logs.
  Logged();
  EXPECT_EQ(StartServer(ntohs(sa.sin_port)), 0);
  EXPECT_EQ(ServerRunning.load(), 0);
  EXPECT_EQ(Logged(), std::vector<std::string>{"Cannot bind to port"});
  EXPECT_EQ(LiveServerThreads(), 0);
  close(blocker);
}

TEST_F(ListenerTest, SessionsTakeSlotsAndGiveThemBack) {
  ASSERT_EQ(StartServer(0), 1);
  // From as many addresses as their shares of the slots ask for.
  const auto source = [](int i) { return INADDR_LOOPBACK + i / kPreLoginSlotsPerAddress; };
  std::vector<int> clients;
  for (int i = 0; i < kSessionSlots; ++i) {
    clients.push_back(Connect(ListeningPort(), source(i)));
    ASSERT_EQ(ReadSome(clients.back()), "220 Brivo FTP Server\r\n");
  }
  {
    platform::CriticalSectionLock lock(SessionTableLock);
    for (FtpSession* s : SessionTable) EXPECT_NE(s, nullptr);
  }
  const int extra = Connect(ListeningPort(), source(kSessionSlots));
  EXPECT_EQ(ReadSome(extra), "421 Too many connections, try again later.\r\n");
  close(extra);
  for (int c : clients) close(c);
  EXPECT_TRUE(WaitForThreads(1));
  platform::CriticalSectionLock lock(SessionTableLock);
  for (FtpSession* s : SessionTable) EXPECT_EQ(s, nullptr);
}

TEST_F(ListenerTest, AnAddressHoldsItsShareOfTheSlotsUntilItsSessionsLogIn) {
  // Records alone, entered as the accept thread enters them.
  std::vector<FtpSession> sessions(kSessionSlots + 2);
  const auto from = [&](int i, const char* address) {
    std::strcpy(sessions[i].client_address, address);
    return EnterSession(&sessions[i]);
  };
  for (int i = 0; i < kPreLoginSlotsPerAddress; ++i) {
    ASSERT_EQ(from(i, "192.0.2.1"), SessionEntry::kEntered) << i;
  }
  const int next = kPreLoginSlotsPerAddress;
  EXPECT_EQ(from(next, "192.0.2.1"), SessionEntry::kAddressFull);
  EXPECT_EQ(sessions[next].slot, -1);
  // Another address, even one that begins the same, has its own share.
  EXPECT_EQ(from(next, "192.0.2.10"), SessionEntry::kEntered);
  // A session that logs in leaves the share, and one that ends gives its slot back.
  NoteLoggedIn(&sessions[0]);
  EXPECT_EQ(from(next + 1, "192.0.2.1"), SessionEntry::kEntered);
  EXPECT_EQ(from(next + 2, "192.0.2.1"), SessionEntry::kAddressFull);
  LeaveSessionTable(&sessions[1]);
  EXPECT_EQ(sessions[1].slot, -1);
  EXPECT_EQ(from(next + 2, "192.0.2.1"), SessionEntry::kEntered);
  // Logged-in sessions count against the table alone.
  for (int i = 0; i < next + 3; ++i) NoteLoggedIn(&sessions[i]);
  int entered = next + 2;  // sessions 0, 2 to next + 2
  for (int i = next + 3; entered < kSessionSlots; ++i, ++entered) {
    ASSERT_EQ(from(i, "192.0.2.1"), SessionEntry::kEntered) << i;
    NoteLoggedIn(&sessions[i]);
  }
  EXPECT_EQ(from(kSessionSlots + 1, "192.0.2.99"), SessionEntry::kTableFull);
  for (FtpSession& s : sessions) LeaveSessionTable(&s);
  platform::CriticalSectionLock lock(SessionTableLock);
  for (FtpSession* s : SessionTable) EXPECT_EQ(s, nullptr);
}

}  // namespace
