/*
 * Speaks FTP over TLS to a server on loopback and times downloads from it. A session goes through
 * Open, Login and Protect before Retrieve, because the data connection is always wrapped in TLS;
 * Quit or Abandon ends it. Commands and replies share one control connection, plain until AUTH TLS
 * is accepted and encrypted from then on, and whether tls_ is set decides which path each send and
 * receive takes. Retrieve opens a second connection per file and hands the control connection's
 * TLS state to its handshake, counting the transfers that did not resume a session.
 */
#include "bench/ftps_client.h"

#include <errno.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace bench {

using ftp_test::Reply;
using ftp_test::TransferResult;
namespace {

using Clock = std::chrono::steady_clock;

// The largest TLS record's payload is 16 KiB; a larger buffer takes what OpenSSL holds at once.
constexpr size_t kDataBufferBytes = 256 * 1024;

// Yields 0 for a line that doesn't start with three digits, so such a line matches none of the
// codes the callers test for; "226 ok" gives 2*100 + 2*10 + 6 = 226.
int CodeOf(const std::string& line) {
  if (line.size() < 3) return 0;
  for (int i = 0; i < 3; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
  }
  return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

TransferResult Failure(std::string what) {
  TransferResult r;
  r.error = std::move(what);
  return r;
}

}  // namespace

long FtpsClient::Receive(void* buffer, size_t size) {
  if (tls_) return platform::TlsClientReceive(tls_.get(), buffer, size);
  ssize_t n;
  do {
    n = ::recv(fd_.get(), buffer, size, 0);
  } while (n < 0 && errno == EINTR);
  return n;
}

bool FtpsClient::ReadLine(std::string* line) {
  line->clear();
  return fd_.valid() &&
         lines_.ReadLine(line, [this](char* buffer, size_t size) { return Receive(buffer, size); });
}

Reply FtpsClient::ReadReply() {
  std::string line;
  if (!ReadLine(&line)) return Reply{0, "no reply"};
  const int code = CodeOf(line);
  if (code != 0 && line.size() > 3 && line[3] == '-') {
    // A multi-line reply that opens with "230-" ends only at a line starting "230 "; lines between
    // may hold any text, even other codes.
    const std::string end_mark = line.substr(0, 3) + " ";
    while (line.compare(0, 4, end_mark) != 0) {
      if (!ReadLine(&line)) return Reply{0, "incomplete reply"};
    }
  }
  return Reply{code, line};
}

bool FtpsClient::SendLine(std::string_view line) {
  std::string out(line);
  out += "\r\n";
  if (tls_) return platform::TlsClientSendAll(tls_.get(), out.data(), out.size());
  return fd_.valid() && ftp_test::SendAll(fd_.get(), out.data(), out.size());
}

Reply FtpsClient::Command(std::string_view line) {
  if (!SendLine(line)) return Reply{0, "send failed"};
  return ReadReply();
}

bool FtpsClient::Open(uint16_t port, int timeout_ms, std::string* error, int* greeting_code) {
  timeout_ms_ = timeout_ms;
  // Old TLS state must go before the greeting is read, since Receive would otherwise use it
  // instead of the new plain socket; buffered bytes of an earlier connection would likewise be
  // taken for the greeting.
  tls_.reset();
  lines_.Clear();
  fd_ = ftp_test::ConnectTcp(ftp_test::LoopbackAddress(port), timeout_ms, error);
  if (!fd_.valid()) return false;
  const Reply greeting = ReadReply();
  if (greeting_code != nullptr) *greeting_code = greeting.code;
  if (!greeting.Is(220)) {
    *error = "greeting: " + greeting.Describe();
    return false;
  }
  const Reply auth = Command("AUTH TLS");
  if (!auth.Is(234)) {
    *error = "AUTH TLS: " + auth.Describe();
    return false;
  }
  tls_ = platform::TlsClientConnect(context_, fd_.get(), nullptr, error);
  return tls_ != nullptr;
}

bool FtpsClient::Login(const ftp_test::Credentials& credentials, std::string* error) {
  Reply r = Command("USER " + credentials.user);
  // A server that answers USER with 230 at once needs no password, so PASS is sent only after 331.
  if (r.Is(331)) r = Command("PASS " + credentials.password);
  if (r.Is(230)) return true;
  *error = "login: " + r.Describe();
  return false;
}

bool FtpsClient::Protect(std::string* error) {
  Reply r = Command("PBSZ 0");
  if (r.Is(200)) r = Command("PROT P");
  if (r.Is(200)) return true;
  *error = "PBSZ/PROT: " + r.Describe();
  return false;
}

TransferResult FtpsClient::Retrieve(std::string_view path, uint64_t expected_bytes) {
  const auto start = Clock::now();
  const Reply pasv = Command("PASV");
  const size_t open = pasv.text.find('(');
  unsigned h[4], p[2];
  // The last two numbers are the port's high and low bytes: (127,0,0,1,195,80) gives 195 * 256 +
  // 80 = 50000. The four address numbers are parsed but not used.
  if (!pasv.Is(227) || open == std::string::npos ||
      std::sscanf(pasv.text.c_str() + open, "(%u,%u,%u,%u,%u,%u)", &h[0], &h[1], &h[2], &h[3],
                  &p[0], &p[1]) != 6) {
    return Failure("PASV: " + pasv.Describe());
  }
  std::string error;
  // The address of the control connection, as curl and ftplib use it.
  ftp_test::Fd data = ftp_test::ConnectTcp(
      ftp_test::LoopbackAddress(static_cast<uint16_t>(p[0] << 8 | p[1])), timeout_ms_, &error);
  if (!data.valid()) return Failure("data connection: " + error);
  const Reply begun = Command("RETR " + std::string(path));
  if (!begun.Is(150) && !begun.Is(125)) return Failure("RETR: " + begun.Describe());
  // The handshake starts only after the 150 or 125 reply. On an early return tls is destroyed
  // before data, being declared after it, so the descriptor outlives the TLS state built on it.
  platform::TlsClientConnectionPtr tls =
      platform::TlsClientConnect(context_, data.get(), tls_.get(), &error);
  if (!tls) return Failure("data connection: " + error);
  if (!platform::TlsClientResumed(tls.get())) ++fresh_data_sessions_;
  data_description_ = platform::TlsClientDescription(tls.get());
  static thread_local std::unique_ptr<char[]> buffer(new char[kDataBufferBytes]);
  uint64_t bytes = 0;
  long n;
  while ((n = platform::TlsClientReceive(tls.get(), buffer.get(), kDataBufferBytes)) > 0) {
    bytes += static_cast<uint64_t>(n);
  }
  if (n < 0) return Failure("RETR data: receive failed after " + std::to_string(bytes) + " bytes");
  // The server's close_notify answered, as curl and ftplib do.
  platform::TlsClientShutdown(tls.get());
  tls.reset();
  data.Close();
  // The final reply is read after the data connection is closed, and the measured time runs from
  // before PASV to this reply, handshake included.
  const Reply done = ReadReply();
  if (!done.Is(226)) return Failure("RETR end: " + done.Describe());
  TransferResult r;
  r.bytes = bytes;
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // A wrong length still reports the bytes and seconds measured, unlike the earlier failures,
  // which carry only an error text.
  if (bytes != expected_bytes) {
    r.error = "RETR: " + std::to_string(bytes) + " bytes for " + std::to_string(expected_bytes);
    return r;
  }
  r.ok = true;
  return r;
}

// The reply to QUIT is ignored, as the connection is dropped whatever the server answers.
void FtpsClient::Quit() {
  if (fd_.valid()) Command("QUIT");
  if (tls_) platform::TlsClientShutdown(tls_.get());
  Abandon();
}

void FtpsClient::Abandon() {
  tls_.reset();
  ftp_test::CloseWithReset(fd_);
}

std::string FtpsClient::description() const {
  return tls_ ? platform::TlsClientDescription(tls_.get()) : std::string();
}

}  // namespace bench
