// The project's FTP test client: a raw control connection to a server on loopback, with the
// greeting, commands, standard (single- and multi-line) replies, login and PASV. Transfers over
// the data connection are in ftp_transfers.h. The load test, the benchmark and the fuzz targets'
// data peer all use it.
//
// Thread contract: one FtpClient belongs to one thread.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "tests/support/line_buffer.h"
#include "tests/support/socket_io.h"

namespace ftp_test {

// One reply; code 0 when the connection failed or closed before a complete reply.
struct Reply {
  int code = 0;
  std::string text;  // the last line, without CR LF

  bool Is(int expected) const { return code == expected; }
  bool failed() const { return code == 0; }
  // "226 Transfer complete.", or why there is no reply, for messages.
  std::string Describe() const;
};

struct Credentials {
  std::string user;
  std::string password;
};

class FtpClient {
 public:
  // Every socket operation gives up after this long unless Connect is told otherwise, so a stuck
  // server cannot stall a run.
  static constexpr int kTimeoutMs = 20000;

  // Connects to 127.0.0.1:port (closing an earlier connection) and reads the greeting into
  // *greeting. False when the TCP connection fails (*greeting then holds code 0 and the reason).
  // `timeout_ms` applies to every later operation too.
  bool Connect(uint16_t port, Reply* greeting, int timeout_ms = kTimeoutMs);
  bool connected() const { return fd_.valid(); }
  int timeout_ms() const { return timeout_ms_; }

  // Sends one command line (CR LF added) and reads its reply.
  Reply Command(std::string_view line);
  bool SendLine(std::string_view line);
  // Sends bytes as they are (a line without its end, garbage).
  bool SendRaw(std::string_view bytes);
  // Reads one reply. When none can be read the connection is closed: the session is out of step.
  Reply ReadReply();

  // USER then PASS; true on 230. *failure (may be null) gets the reply that stopped it.
  bool Login(const Credentials& credentials, Reply* failure = nullptr);

  // PASV; on 227 fills *data with the announced address.
  bool Passive(sockaddr_in* data, Reply* reply);

  // QUIT, its reply, then a reset close.
  void Quit();
  // A reset close, as a client that vanishes.
  void Abandon() { CloseWithReset(fd_); }
  // An orderly close.
  void Close() { fd_.Close(); }

  int fd() const { return fd_.get(); }

 private:
  bool ReadLine(std::string* line);

  Fd fd_;
  int timeout_ms_ = kTimeoutMs;
  std::string read_failure_;  // why the last ReadLine found no line
  LineBuffer lines_;
};

// Connects and logs in, trying again for up to `patience_ms` while the server answers 421 (all
// session slots taken, for example by sessions of the previous step still closing).
bool OpenSession(FtpClient* client, uint16_t port, const Credentials& credentials, int patience_ms,
                 std::string* error);

}  // namespace ftp_test
