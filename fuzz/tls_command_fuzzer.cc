// AUTH, PBSZ, PROT and CCC, with the login and transfer commands around them, in every state the
// setting "tls" and the certificate give: TLS off, offered, required; a certificate loaded or not;
// logged in or not. The session's control connection is one end of a socket pair whose other end
// speaks no TLS, so an AUTH that starts a handshake ends the session, as it must.
//
// Input: one byte choosing the state (bits 0-1: "tls" 0, 1 or 2; bit 2: a certificate loaded;
// bit 3: "tlsreuse"), then command lines, each ended by CR or LF, run in order.
//
// Invariants, per command: it gets exactly one well-formed reply; FEAT lists AUTH TLS, PBSZ and
// PROT exactly when TLS is offered; without TLS the four words get the reply of an unknown
// command; before AUTH, PBSZ and PROT answer 503 and CCC 534; AUTH with a TLS mechanism in any
// case answers 234 and, the handshake failing, ends the session, any other mechanism 504; with
// "tls" 2 no USER or PASS before AUTH gets anything but 530, and no transfer anything but 521
// or a refusal before it. Per input: no descriptor or memory left behind.
#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "eventlog/log_queue.h"
#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/scratch_device.h"
#include "platform/ascii_text.h"
#include "platform/sockets.h"
#include "platform/tls_certificate.h"
#include "platform/tls_server.h"
#include "server/command_interpreter.h"
#include "server/listener.h"
#include "server/session_table.h"
#include "server/settings.h"
#include "session/session.h"

namespace {

constexpr size_t kMaxLinesPerInput = 48;

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

int OpenDescriptorCount() {
  int count = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++count;
    closedir(d);
  }
  return count;
}

// The bytes waiting at the client's end, all of them.
std::string Drain(int fd) {
  std::string out;
  char buffer[4096];
  while (true) {
    const ssize_t n = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

// The code of the one reply in `bytes` (a multi-line reply counts once), and whether FEAT's list
// in it names AUTH TLS.
int OneReply(std::string_view bytes, std::string_view line, bool* lists_auth) {
  int replies = 0;
  int open_code = 0;
  int last_code = 0;
  *lists_auth = false;
  while (!bytes.empty()) {
    const size_t end = bytes.find("\r\n");
    FUZZ_CHECK(end != std::string_view::npos, "a reply to \"%.*s\" without CR LF",
               static_cast<int>(line.size()), line.data());
    const std::string_view reply = bytes.substr(0, end);
    const bool digits = reply.size() >= 4 && reply[0] >= '1' && reply[0] <= '5' &&
                        reply[1] >= '0' && reply[1] <= '9' && reply[2] >= '0' && reply[2] <= '9';
    const int code = digits ? (reply[0] - '0') * 100 + (reply[1] - '0') * 10 + (reply[2] - '0') : 0;
    if (reply == " AUTH TLS") *lists_auth = true;
    if (digits && reply[3] == '-' && open_code == 0) {
      open_code = code;
    } else if (digits && reply[3] == ' ') {
      FUZZ_CHECK(open_code == 0 || open_code == code, "a multi-line reply ends with another code");
      open_code = 0;
      ++replies;
      last_code = code;
    } else {
      FUZZ_CHECK(open_code != 0 && StartsWith(reply, " "), "a bad reply line \"%.*s\"",
                 static_cast<int>(reply.size()), reply.data());
    }
    bytes.remove_prefix(end + 2);
  }
  FUZZ_CHECK(replies == 1, "%d replies to \"%.*s\"", replies, static_cast<int>(line.size()),
             line.data());
  return last_code;
}

bool IsTlsMechanism(std::string_view m) {
  return platform::AsciiEqualsIgnoreCase(m, "TLS") || platform::AsciiEqualsIgnoreCase(m, "SSL") ||
         platform::AsciiEqualsIgnoreCase(m, "TLS-C");
}

bool IsTransfer(std::string_view line) {
  return StartsWith(line, "RETR ") || StartsWith(line, "STOR ") || StartsWith(line, "LIST") ||
         StartsWith(line, "NLST") || StartsWith(line, "APPE ") || StartsWith(line, "MLSD");
}

class Harness {
 public:
  Harness() {
    ServerSettings = ServerSettingsRecord();
    InitServer(&log_);
    // A stopping server answers a wrong password without its pause.
    StopServer();
    std::string error;
    FUZZ_CHECK(platform::MakeSelfSignedCertificate(platform::DeviceCertificatePaths(), "fuzz",
                                                   "127.0.0.1", &error),
               "no certificate: %s", error.c_str());
    static const char kWarmUp[] =
        "\x07"
        "FEAT\nUSER anonymous\nPASS x\nPBSZ 0\nAUTH TLS\n";
    Run(reinterpret_cast<const uint8_t*>(kWarmUp), sizeof(kWarmUp) - 1);
  }

  void Run(const uint8_t* data, size_t size) {
    if (size == 0) return;
    const int32_t tls = data[0] & 3;
    const bool loaded = (data[0] & 4) != 0;
    StoreSetting(ServerSettings.tls, tls == 3 ? 1 : tls);
    StoreSetting(ServerSettings.tlsreuse, (data[0] & 8) != 0 ? 1 : 0);
    StoreSetting(ServerSettings.anonym, 1);
    if (loaded) {
      const platform::CertificatePaths paths = platform::DeviceCertificatePaths();
      std::string error;
      if (!platform::TlsServerLoaded()) {
        FUZZ_CHECK(platform::LoadTlsServer(paths.cert, paths.key, &error), "%s", error.c_str());
      }
    } else {
      platform::UnloadTlsServer();
    }
    const bool offered = LoadSetting(ServerSettings.tls) != 0 && loaded;
    const bool required = LoadSetting(ServerSettings.tls) == 2;
    const int descriptors = OpenDescriptorCount();

    int fds[2];
    FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "no socket pair");
    FtpSession* s = new FtpSession;
    s->receive_buffer = new char[kReceiveBufferBytes]();
    s->control_socket = fds[0];
    std::strcpy(s->client_address, "127.0.0.1");
    CopyFolder(s->current_directory, kPathUnits);
    const std::string_view script(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t start = 0;
    for (size_t lines = 0; start < script.size() && lines < kMaxLinesPerInput; ++lines) {
      size_t end = script.find_first_of("\r\n", start);
      if (end == std::string_view::npos) end = script.size();
      const std::string_view line =
          script.substr(start, std::min(end - start, kReceiveBufferBytes - 1));
      start = end + 1;
      if (!RunLine(s, fds[1], line, offered, required)) break;
    }
    platform::TlsEnd(s->control_tls, false);
    platform::CloseSocket(s->control_socket);
    if (s->passive_socket != platform::INVALID_SOCKET) platform::CloseSocket(s->passive_socket);
    delete[] s->receive_buffer;
    delete s;
    close(fds[1]);
    while (CLogMsg* m = log_.TakeLogMessage()) delete m;
    FUZZ_CHECK(OpenDescriptorCount() == descriptors, "the session left descriptors open");
  }

 private:
  // Runs one line and checks its reply; false when the session ended.
  bool RunLine(FtpSession* s, int client, std::string_view bytes, bool offered, bool required) {
    // The interpreter reads the line as a terminated string: up to its first NUL.
    const std::string_view line = bytes.substr(0, bytes.find('\0'));
    // A transfer would wait for a data connection that never comes.
    if (IsTransfer(line) && !(required && !s->protect_data)) return true;
    const bool auth = StartsWith(line, "AUTH ");
    const bool handshake =
        offered && auth && s->control_tls == nullptr && IsTlsMechanism(line.substr(5));
    // The client answers 234 with what is no TLS: the handshake fails at once.
    if (handshake) FUZZ_CHECK(send(client, "no TLS\r\n", 8, 0) == 8, "cannot send");
    const bool logged_in_before = s->logged_in != 0;
    std::memcpy(s->receive_buffer, bytes.data(), bytes.size());
    s->receive_buffer[bytes.size()] = 0;
    s->receive_count = static_cast<int32_t>(bytes.size());
    const int go_on = ExecuteCommand(s);
    if (handshake) Drain(client);  // the handshake read what it could
    bool lists_auth = false;
    const std::string replies = Drain(client);
    if (replies.empty() && go_on == 0) return false;  // ended without a reply
    const int code = OneReply(replies, line, &lists_auth);
    const std::string_view word = line.substr(0, line.find(' '));
    const bool tls_word =
        auth || StartsWith(line, "PBSZ ") || StartsWith(line, "PROT ") || line == "CCC";
    if (line == "FEAT") FUZZ_CHECK(lists_auth == offered, "FEAT and the offer disagree");
    if (tls_word && !offered) {
      FUZZ_CHECK(code == (logged_in_before ? 500 : 530), "%.*s without TLS answered %d",
                 static_cast<int>(word.size()), word.data(), code);
    }
    if (tls_word && offered && s->control_tls == nullptr && !handshake) {
      const int expected = line == "CCC" ? 534 : auth ? 504 : 503;
      FUZZ_CHECK(code == expected, "\"%.*s\" before AUTH answered %d",
                 static_cast<int>(line.size()), line.data(), code);
    }
    if (handshake) {
      FUZZ_CHECK(code == 234, "AUTH with a TLS mechanism answered %d", code);
      FUZZ_CHECK(go_on == 0, "a failed handshake did not end the session");
      FUZZ_CHECK(s->control_tls == nullptr, "a failed handshake left TLS");
    }
    if (required && s->control_tls == nullptr &&
        (StartsWith(line, "USER ") || StartsWith(line, "PASS "))) {
      FUZZ_CHECK(code == 530, "a login in clear with tls 2 answered %d", code);
    }
    if (required && IsTransfer(line) && s->logged_in != 0) {
      FUZZ_CHECK(code == 521 || code == 550 || code == 500, "a transfer in clear answered %d",
                 code);
    }
    return go_on != 0;
  }

  ScratchDevice device_;
  LogTarget log_{nullptr};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Never destroyed: the scratch device removes its folder at exit, after static destructors.
  static Harness* harness = new Harness;
  harness->Run(data, size);
  return 0;
}
