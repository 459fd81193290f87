// A small blocking FTP client for the load test: one control connection, passive data
// connections, every wait bounded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

class FtpClient {
 public:
  explicit FtpClient(uint16_t port, int timeout_ms = 15000)
      : port_(port), timeout_ms_(timeout_ms) {}
  ~FtpClient() { Close(); }
  FtpClient(const FtpClient&) = delete;
  FtpClient& operator=(const FtpClient&) = delete;

  // Connects and reads the greeting; false when refused or not greeted with 220.
  bool Connect(std::string* greeting = nullptr) {
    Close();
    control_ = Dial(port_);
    if (control_ < 0) return false;
    const std::string g = Reply();
    if (greeting != nullptr) *greeting = g;
    return g.rfind("220 ", 0) == 0;
  }
  bool connected() const { return control_ >= 0; }
  void Close() {
    if (control_ >= 0) close(control_);
    control_ = -1;
    buffer_.clear();
  }
  // Closes with a reset, as a client that vanishes does.
  static void Reset(int s) {
    struct linger l = {1, 0};
    setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
    close(s);
  }

  bool SendRaw(const std::string& bytes) { return SendAllTo(control_, bytes.data(), bytes.size()); }
  // One reply line without its CR LF; empty when the connection ended or timed out.
  std::string Reply() {
    while (true) {
      const size_t end = buffer_.find("\r\n");
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        return line;
      }
      char chunk[4096];
      const ssize_t n = RecvFrom(control_, chunk, sizeof(chunk));
      if (n <= 0) {
        Close();
        return "";
      }
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  std::string Command(const std::string& line) {
    if (!SendRaw(line + "\r\n")) return "";
    return Reply();
  }
  bool Login(const std::string& user, const std::string& password) {
    return Command("USER " + user).rfind("331 ", 0) == 0 &&
           Command("PASS " + password).rfind("230 ", 0) == 0;
  }

  // PASV and a connected data socket, or -1.
  int OpenPassive() {
    const std::string r = Command("PASV");
    const size_t open = r.find('('), close_paren = r.find(')');
    if (r.rfind("227 ", 0) != 0 || open == std::string::npos || close_paren == std::string::npos) {
      return -1;
    }
    unsigned h[6] = {};
    if (std::sscanf(r.c_str() + open + 1, "%u,%u,%u,%u,%u,%u", &h[0], &h[1], &h[2], &h[3], &h[4],
                    &h[5]) != 6) {
      return -1;
    }
    return Dial(static_cast<uint16_t>(h[4] * 256 + h[5]));
  }

  // RETR or LIST into `out`; returns the final reply ("" when the session broke).
  std::string Download(const std::string& command, std::string* out) {
    const int data = OpenPassive();
    if (data < 0) return "";
    const std::string first = Command(command);
    if (first.rfind("150 ", 0) != 0) {
      close(data);
      return first;
    }
    char chunk[65536];
    while (true) {
      const ssize_t n = RecvFrom(data, chunk, sizeof(chunk));
      if (n <= 0) break;
      out->append(chunk, static_cast<size_t>(n));
    }
    close(data);
    return Reply();
  }

  // STOR of `content`; `drop_after` bytes >= 0 resets the data connection after that many.
  std::string Upload(const std::string& name, const std::string& content, long drop_after = -1) {
    const int data = OpenPassive();
    if (data < 0) return "";
    const std::string first = Command("STOR " + name);
    if (first.rfind("150 ", 0) != 0) {
      close(data);
      return first;
    }
    const size_t n = drop_after >= 0 ? static_cast<size_t>(drop_after) : content.size();
    const bool sent = SendAllTo(data, content.data(), n);
    if (drop_after >= 0 || !sent) {
      Reset(data);
    } else {
      close(data);
    }
    return Reply();
  }

  // Starts a download and resets the data connection after the first chunk.
  std::string DropDownload(const std::string& name) {
    const int data = OpenPassive();
    if (data < 0) return "";
    const std::string first = Command("RETR " + name);
    if (first.rfind("150 ", 0) != 0) {
      close(data);
      return first;
    }
    char chunk[4096];
    RecvFrom(data, chunk, sizeof(chunk));
    Reset(data);
    return Reply();
  }

 private:
  int Dial(uint16_t port) const {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv = {timeout_ms_ / 1000, (timeout_ms_ % 1000) * 1000};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    if (connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
      close(s);
      return -1;
    }
    return s;
  }
  static bool SendAllTo(int s, const char* p, size_t n) {
    while (n > 0) {
      const ssize_t k = send(s, p, n, MSG_NOSIGNAL);
      if (k <= 0) return false;
      p += k;
      n -= static_cast<size_t>(k);
    }
    return true;
  }
  static ssize_t RecvFrom(int s, char* p, size_t n) {
    if (s < 0) return -1;
    return recv(s, p, n, 0);
  }

  uint16_t port_;
  int timeout_ms_;
  int control_ = -1;
  std::string buffer_;
};
