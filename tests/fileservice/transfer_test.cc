// Transfers through a server running in this process, driven by curl, so that the traffic
// counters and the process's descriptors can be checked directly.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fileservice/transfers.h"
#include "server/listener.h"
#include "server/server_shutdown.h"
#include "tests/support/device_fixture.h"
#include "tests/support/ftp_client.h"

namespace {

namespace fs = std::filesystem;

int OpenDescriptors() {
  int n = 0;
  for (auto& e : fs::directory_iterator("/proc/self/fd")) {
    (void)e;
    ++n;
  }
  return n;
}

class TransferTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_TRUE(InitServer(&log_));
    ASSERT_EQ(StartServer(0), 1);
    url_ = "ftp://127.0.0.1:" + std::to_string(ListeningPort()) + "/";
  }
  void TearDown() override {
    StopServer();
    for (int i = 0; i < 500 && LiveServerThreads() != 0; ++i) platform::Sleep(10);
    while (CLogMsg* m = log_.TakeLogMessage()) delete m;
    InitServer(nullptr);
    DeviceTest::TearDown();
  }
  int Curl(const std::string& args) {
    const std::string cmd = "curl -sS --max-time 30 " + args + " >/dev/null";
    return std::system(cmd.c_str());
  }
  // Waits until every session has ended, so that its counters and descriptors are settled.
  void WaitForSessions() {
    for (int i = 0; i < 500 && LiveServerThreads() != 1; ++i) platform::Sleep(10);
  }

  LogTarget log_{nullptr};
  std::string url_;
};

TEST_F(TransferTest, CountersEqualTheBytesMovedAndNoDescriptorLeaks) {
  WriteTestFile(storage("down.bin"), std::string(1000001, 'd'));
  WriteTestFile(dir_ / "up.bin", std::string(654321, 'u'));
  const int descriptors = OpenDescriptors();
  const uint32_t sent = BytesSent.load(), received = BytesReceived.load();

  ASSERT_EQ(Curl(url_ + "down.bin"), 0);
  ASSERT_EQ(Curl("-P 127.0.0.1 " + url_ + "down.bin"), 0);
  ASSERT_EQ(Curl("-T " + (dir_ / "up.bin") + " " + url_ + "up.bin"), 0);
  ASSERT_EQ(Curl(url_ + "missing.bin"), 78 << 8) << "curl: remote file not found";
  WaitForSessions();
  EXPECT_EQ(BytesSent.load() - sent, 2u * 1000001u);
  EXPECT_EQ(BytesReceived.load() - received, 654321u);
  EXPECT_EQ(ReadTestFile(storage("up.bin")), std::string(654321, 'u'));

  // A listing is counted like a download: its lines, with their CR LF.
  const uint32_t before_list = BytesSent.load();
  ASSERT_EQ(Curl("-l " + url_), 0);
  WaitForSessions();
  const std::string names = "down.bin\r\nup.bin\r\n";
  EXPECT_EQ(BytesSent.load() - before_list, names.size());
  EXPECT_TRUE(fs::is_empty(dir_ / "program")) << "listing file removed";
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST_F(TransferTest, ListingsWorkAfterTheOperatorRemovedTheProgramFolder) {
  WriteTestFile(storage("f"), "f");
  fs::remove_all(dir_ / "program");
  ASSERT_EQ(Curl("-l " + url_), 0) << "the listing makes its folder again";
  EXPECT_TRUE(fs::is_directory(dir_ / "program"));
  std::vector<std::string> stored;
  for (const auto& e : fs::directory_iterator(storage())) stored.push_back(e.path().filename());
  EXPECT_EQ(stored, std::vector<std::string>{"f"}) << "nothing of the program in storage";
}

// The program's end, as the window program calls it, then a new start in the same process.
TEST_F(TransferTest, ShutdownAbortsARunningDownloadAndALaterStartServesAgain) {
  const std::string big = storage("big.bin");
  WriteTestFile(big, "");
  fs::resize_file(big, 1u << 30);
  int slow = 0;
  // Slow enough to be running at the shutdown, fast enough to read what the connection held soon.
  std::thread client([&] { slow = Curl("--limit-rate 50M " + url_ + "big.bin"); });
  const uint32_t sent = BytesSent.load();
  for (int i = 0; i < 500 && BytesSent.load() == sent; ++i) platform::Sleep(10);
  ASSERT_NE(BytesSent.load(), sent) << "the download has begun";

  EXPECT_EQ(ShutdownServer(), 1) << "every server thread ended";
  client.join();
  EXPECT_NE(slow, 0) << "curl saw the download cut short";
  EXPECT_EQ(LiveServerThreads(), 0);
  bool aborted = false;
  while (CLogMsg* m = log_.TakeLogMessage()) {
    aborted = aborted || m->text() == u"Connection closed; transfer aborted.";
    delete m;
  }
  EXPECT_TRUE(aborted);

  ASSERT_EQ(StartServer(0), 1);
  url_ = "ftp://127.0.0.1:" + std::to_string(ListeningPort()) + "/";
  WriteTestFile(storage("small.bin"), std::string(100000, 's'));
  EXPECT_EQ(Curl(url_ + "small.bin"), 0) << "transfers are served again";
}

// A client that sends STOR and closes its data connection before the 150 came (one that gave up
// waiting, say) has still ended the upload: closed in order, the target becomes an empty file;
// reset, it keeps its content.
TEST_F(TransferTest, AnUploadEndsAtAnOrderlyCloseOfItsDataConnectionAndNotAtAReset) {
  struct Case {
    bool reset;
    const char* stored;
  } const cases[] = {{false, ""}, {true, "old content"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reset ? "reset" : "closed in order");
    WriteTestFile(storage("target.bin"), "old content");
    ftp_test::FtpClient client;
    ftp_test::Reply reply;
    ASSERT_TRUE(client.Connect(ListeningPort(), &reply) && reply.Is(220));
    ASSERT_TRUE(client.Login({"anonymous", "test@example.com"}));
    sockaddr_in address;
    ASSERT_TRUE(client.Passive(&address, &reply)) << reply.Describe();
    std::string error;
    ftp_test::Fd data = ftp_test::ConnectTcp(address, 10000, &error);
    ASSERT_TRUE(data.valid()) << error;
    ASSERT_TRUE(client.SendLine("STOR target.bin"));
    if (c.reset) {
      ftp_test::CloseWithReset(data);
    } else {
      data.Close();
    }
    // The 150 when the server took the connection, then the upload's end.
    reply = client.ReadReply();
    if (reply.Is(150)) reply = client.ReadReply();
    EXPECT_EQ(reply.Is(226), !c.reset) << reply.Describe();
    EXPECT_EQ(client.Command("QUIT").text, "221 Goodbye");
    WaitForSessions();
    EXPECT_EQ(ReadTestFile(storage("target.bin")), c.stored);
  }
}

}  // namespace
