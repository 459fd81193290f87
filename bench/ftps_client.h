// The benchmark's FTP-over-TLS client: a control connection that says AUTH TLS after the
// greeting and speaks TLS from then on, PBSZ 0 and PROT P, and downloads over PASV whose data
// connections resume the control connection's TLS session, as curl does.
//
// Thread contract: one FtpsClient belongs to one thread; the context may be shared.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/tls_client.h"
#include "tests/support/ftp_client.h"
#include "tests/support/ftp_transfers.h"
#include "tests/support/line_buffer.h"
#include "tests/support/socket_io.h"

namespace bench {

class FtpsClient {
 public:
  explicit FtpsClient(platform::TlsClientContext* context) : context_(context) {}

  // Connects to 127.0.0.1:port, reads the greeting, AUTH TLS and the handshake. False with the
  // reason in *error; *greeting_code gets the greeting's code (0 when none came).
  bool Open(uint16_t port, int timeout_ms, std::string* error, int* greeting_code = nullptr);
  // USER then PASS; true on 230, else *error says why.
  bool Login(const ftp_test::Credentials& credentials, std::string* error);
  // PBSZ 0 and PROT P: every later data connection is TLS.
  bool Protect(std::string* error);
  ftp_test::Reply Command(std::string_view line);
  // PASV, the data connection with the control connection's session, RETR path, the data to the
  // end (decrypted, then discarded), 226. Fails unless exactly `expected_bytes` arrive.
  ftp_test::TransferResult Retrieve(std::string_view path, uint64_t expected_bytes);
  // QUIT, its reply, close_notify, and a reset close.
  void Quit();
  // A reset close without a word, as a client that vanishes.
  void Abandon();

  // The control connection's "TLSv1.3 TLS_AES_128_GCM_SHA256"; empty before the handshake.
  std::string description() const;
  // Data connections that did not resume the control connection's session.
  int fresh_data_sessions() const { return fresh_data_sessions_; }
  // The last data connection's protocol and cipher.
  const std::string& data_description() const { return data_description_; }

 private:
  bool SendLine(std::string_view line);
  ftp_test::Reply ReadReply();
  bool ReadLine(std::string* line);
  long Receive(void* buffer, size_t size);

  platform::TlsClientContext* context_;
  ftp_test::Fd fd_;
  platform::TlsClientConnectionPtr tls_;
  int timeout_ms_ = ftp_test::FtpClient::kTimeoutMs;
  int fresh_data_sessions_ = 0;
  std::string data_description_;
  ftp_test::LineBuffer lines_;
};

}  // namespace bench
