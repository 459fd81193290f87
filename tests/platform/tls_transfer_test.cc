// Protected downloads through the server's TLS layer, to a real OpenSSL client over loopback
// TCP: the file's bytes arrive whole from where the file stood, the file's position ends past
// them, on each of the two send paths. On a kernel without kernel TLS the kernel path's data
// connection cannot hand its keys over and must fall back to the buffer; where the kernel takes
// them, SSL_sendfile serves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <thread>

#include "platform/tls_certificate.h"
#include "platform/tls_client.h"
#include "platform/tls_server.h"
#include "server/tls_setup.h"
#include "tests/support/socket_io.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::TlsSendPath;

constexpr int kTimeoutMs = 10000;
constexpr char kGreeting[] = "ready\n";

std::string RandomBytes(size_t n) {
  std::mt19937 random(7);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

struct ClientResult {
  std::string error;
  std::string received;
  bool resumed = false;
  std::string version;  // the data connection's
};

// The client: the control handshake, the greeting (which brings a TLS 1.3 server's tickets), a
// data connection resuming the control session, everything to the close_notify.
void RunClient(uint16_t port, bool tls13, ClientResult* result) {
  std::string error;
  platform::TlsClientContextPtr context = platform::NewTlsClientContext(
      tls13 ? platform::TlsClientVersion::kTls13 : platform::TlsClientVersion::kTls12, &error);
  ftp_test::Fd control = ftp_test::ConnectTcp(ftp_test::LoopbackAddress(port), kTimeoutMs, &error);
  platform::TlsClientConnectionPtr control_tls =
      context && control.valid()
          ? platform::TlsClientConnect(context.get(), control.get(), nullptr, &error)
          : nullptr;
  char greeting[sizeof(kGreeting) - 1];
  if (!control_tls || platform::TlsClientReceive(control_tls.get(), greeting, sizeof(greeting)) !=
                          static_cast<long>(sizeof(greeting))) {
    result->error = "control: " + error;
    return;
  }
  ftp_test::Fd data = ftp_test::ConnectTcp(ftp_test::LoopbackAddress(port), kTimeoutMs, &error);
  platform::TlsClientConnectionPtr data_tls =
      data.valid()
          ? platform::TlsClientConnect(context.get(), data.get(), control_tls.get(), &error)
          : nullptr;
  if (!data_tls) {
    result->error = "data: " + error;
    return;
  }
  result->resumed = platform::TlsClientResumed(data_tls.get());
  result->version = platform::TlsClientDescription(data_tls.get()).substr(0, 7);
  char buffer[65536];
  long n;
  while ((n = platform::TlsClientReceive(data_tls.get(), buffer, sizeof(buffer))) > 0) {
    result->received.append(buffer, static_cast<size_t>(n));
  }
  if (n < 0) result->error = "data: receive failed";
}

class TlsTransferTest : public ::testing::TestWithParam<std::tuple<TlsSendPath, bool, size_t>> {
 protected:
  void SetUp() override {
    paths_ = {dir_ / "cert.pem", dir_ / "key.pem"};
    std::string error;
    ASSERT_TRUE(platform::MakeSelfSignedCertificate(paths_, "localhost", "127.0.0.1", &error))
        << error;
    ASSERT_TRUE(platform::LoadTlsServer(paths_.cert, paths_.key, &error)) << error;
  }
  void TearDown() override {
    platform::SetTlsSendPath(TlsSendPath::kReusedBuffer);
    platform::UnloadTlsServer();
  }

  TempDir dir_;
  platform::CertificatePaths paths_;
};

TEST_P(TlsTransferTest, DownloadArrivesWholeFromTheFilePosition) {
  const auto [path, tls13, size] = GetParam();
  platform::SetTlsSendPath(path);
  const std::string content = RandomBytes(size);
  constexpr off_t kOffset = 4321;
  WriteTestFile(dir_ / "file.bin", content);

  uint16_t port = 0;
  ftp_test::Fd listener = ftp_test::ListenLoopback(4, &port);
  ASSERT_TRUE(listener.valid());
  ClientResult client;
  std::thread client_thread(RunClient, port, tls13, &client);

  ftp_test::Fd control = ftp_test::Accept(listener.get());
  platform::TlsFailure failure = platform::TlsFailure::kNone;
  std::string detail;
  platform::TlsConnection* control_tls =
      platform::TlsAcceptControl(control.get(), kTimeoutMs, nullptr, &failure, &detail);
  ASSERT_NE(control_tls, nullptr) << detail;
  ASSERT_EQ(platform::TlsSendAll(control_tls, kGreeting, sizeof(kGreeting) - 1),
            sizeof(kGreeting) - 1);
  ftp_test::Fd data = ftp_test::Accept(listener.get());
  platform::TlsConnection* data_tls = platform::TlsAcceptData(
      control_tls, data.get(), true, kTimeoutMs, nullptr, &failure, &detail);
  ASSERT_NE(data_tls, nullptr) << detail;
  // Only a kernel with kernel TLS takes the keys, and only on the kernel path.
  if (path == TlsSendPath::kReusedBuffer || !platform::KernelTlsOffered()) {
    EXPECT_FALSE(platform::TlsSendsThroughKernel(data_tls));
  }

  const int file = ::open((dir_ / "file.bin").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::lseek(file, kOffset, SEEK_SET), kOffset);
  size_t sent = 0;
  long n;
  // Asked for more than the buffer holds, as the transfer loop asks.
  while ((n = platform::TlsSendFromFile(data_tls, file, 11 * 65535)) > 0) {
    sent += static_cast<size_t>(n);
  }
  EXPECT_EQ(n, 0);
  EXPECT_EQ(sent, content.size() - kOffset);
  EXPECT_EQ(::lseek(file, 0, SEEK_CUR), static_cast<off_t>(content.size()));
  ::close(file);
  platform::TlsEnd(data_tls, true);
  data.Close();
  client_thread.join();
  platform::TlsEnd(control_tls, true);

  EXPECT_EQ(client.error, "");
  EXPECT_TRUE(client.resumed);
  EXPECT_EQ(client.version, tls13 ? "TLSv1.3" : "TLSv1.2");
  EXPECT_EQ(client.received.size(), content.size() - kOffset);
  EXPECT_TRUE(client.received == content.substr(kOffset)) << "the bytes differ";
}

INSTANTIATE_TEST_SUITE_P(
    PathsAndVersions, TlsTransferTest,
    ::testing::Combine(::testing::Values(TlsSendPath::kReusedBuffer, TlsSendPath::kKernelSendfile),
                       ::testing::Bool(),
                       // Less than one record; more than one SSL_write of the buffer and not a
                       // multiple of a record. Both are sent from an offset.
                       ::testing::Values(size_t{8192}, size_t{3 * 1024 * 1024 + 12345})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param) == TlsSendPath::kKernelSendfile ? "Kernel"
                                                                                 : "Buffer") +
             (std::get<1>(info.param) ? "Tls13" : "Tls12") +
             (std::get<2>(info.param) < 16384 ? "Small" : "Large");
    });

// The path follows the kernel: Debian's OpenSSL 3 is built with kernel TLS, so a kernel that
// offers it gets the kernel path; the start's line names the path and why.
TEST(TlsSendPathChoice, FollowsTheKernelAndIsNamedAtStart) {
  EXPECT_EQ(platform::ChooseTlsSendPath(false), TlsSendPath::kReusedBuffer);
  EXPECT_EQ(platform::ChooseTlsSendPath(true), TlsSendPath::kKernelSendfile);
  struct Case {
    TlsSendPath path;
    bool offered;
    std::u16string line;
  };
  const Case cases[] = {
      {TlsSendPath::kReusedBuffer, false,
       u"TLS transfers: SSL_write from a reused buffer (this kernel offers no kernel TLS)"},
      {TlsSendPath::kReusedBuffer, true,
       u"TLS transfers: SSL_write from a reused buffer (the kernel offers kernel TLS, which this "
       u"OpenSSL cannot drive)"},
      {TlsSendPath::kKernelSendfile, true,
       u"TLS transfers: kernel TLS and SSL_sendfile (the kernel offers kernel TLS; a connection "
       u"whose keys it does not take uses SSL_write from a reused buffer)"},
  };
  for (const Case& c : cases) EXPECT_TRUE(TlsSendPathLine(c.path, c.offered) == c.line);
}

}  // namespace
