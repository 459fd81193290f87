#include "tests/support/ftp_client.h"

#include <errno.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace ftp_test {

std::string Reply::Describe() const { return text.empty() ? "no reply" : text; }

bool FtpClient::Connect(uint16_t port, Reply* greeting, int timeout_ms) {
  std::string error;
  timeout_ms_ = timeout_ms;
  fd_ = ConnectTcp(LoopbackAddress(port), timeout_ms, &error);
  lines_.Clear();
  if (!fd_.valid()) {
    *greeting = Reply{0, error};
    return false;
  }
  *greeting = ReadReply();
  return true;
}

bool FtpClient::SendRaw(std::string_view bytes) {
  return fd_.valid() && SendAll(fd_.get(), bytes.data(), bytes.size());
}

bool FtpClient::SendLine(std::string_view line) {
  std::string out;
  out.reserve(line.size() + 2);
  out.append(line);
  out.append("\r\n");
  return SendRaw(out);
}

Reply FtpClient::Command(std::string_view line) {
  if (!SendLine(line)) return Reply{0, "send failed"};
  return ReadReply();
}

bool FtpClient::ReadLine(std::string* line) {
  line->clear();
  if (!fd_.valid()) {
    read_failure_ = "not connected";
    return false;
  }
  return lines_.ReadLine(line, [this](char* buffer, size_t size) -> long {
    ssize_t n;
    do {
      n = ::recv(fd_.get(), buffer, size, 0);
    } while (n < 0 && errno == EINTR);
    if (n == 0) read_failure_ = "connection closed by the server";
    if (n < 0) {
      read_failure_ = errno == EAGAIN
                          ? "no reply within " + std::to_string(timeout_ms_ / 1000) + " s"
                          : std::string("receive: ") + std::strerror(errno);
    }
    return n;
  });
}

Reply FtpClient::ReadReply() {
  std::string line;
  auto lost = [this](const char* what) {
    fd_.Close();
    return Reply{0, std::string(what) + " (" + read_failure_ + ")"};
  };
  if (!ReadLine(&line)) return lost("no reply");
  // "226 Done" gives 2 * 100 + 2 * 10 + 6 = 226. A short line or a non-digit gives 0, which counts
  // as a failed reply although the connection stays open.
  auto code_of = [](const std::string& l) {
    if (l.size() < 3) return 0;
    for (int i = 0; i < 3; ++i) {
      if (l[i] < '0' || l[i] > '9') return 0;
    }
    return (l[0] - '0') * 100 + (l[1] - '0') * 10 + (l[2] - '0');
  };
  const int code = code_of(line);
  if (code != 0 && line.size() > 3 && line[3] == '-') {
    // A multi-line reply ends with a line of the same code followed by a space.
    const std::string end_mark = line.substr(0, 3) + " ";
    // After "220-Hello" the mark is "220 ", so "220-more" is skipped and "220 Ready" ends the loop
    // and becomes the reply text.
    while (line.compare(0, 4, end_mark) != 0) {
      if (!ReadLine(&line)) return lost("incomplete reply");
    }
  }
  return Reply{code, line};
}

bool FtpClient::Login(const Credentials& credentials, Reply* failure) {
  Reply r = Command("USER " + credentials.user);
  if (r.Is(230)) return true;
  // The password is sent only when the server asks for it; a 230 straight after USER has already
  // logged in.
  if (r.Is(331)) {
    r = Command("PASS " + credentials.password);
    if (r.Is(230)) return true;
  }
  if (failure != nullptr) *failure = r;
  return false;
}

bool FtpClient::Passive(sockaddr_in* data, Reply* reply) {
  *reply = Command("PASV");
  if (!reply->Is(227)) return false;
  const size_t open = reply->text.find('(');
  unsigned h[4], p[2];
  if (open == std::string::npos || std::sscanf(reply->text.c_str() + open, "(%u,%u,%u,%u,%u,%u)",
                                               &h[0], &h[1], &h[2], &h[3], &p[0], &p[1]) != 6) {
    return false;
  }
  *data = sockaddr_in{};
  data->sin_family = AF_INET;
  data->sin_addr.s_addr = htonl(h[0] << 24 | h[1] << 16 | h[2] << 8 | h[3]);
  // The two port numbers are high and low byte: (127,0,0,1,200,10) means port 200 * 256 + 10 =
  // 51210.
  data->sin_port = htons(static_cast<uint16_t>(p[0] << 8 | p[1]));
  return true;
}

void FtpClient::Quit() {
  if (fd_.valid()) Command("QUIT");
  CloseWithReset(fd_);
}

bool OpenSession(FtpClient* client, uint16_t port, const Credentials& credentials, int patience_ms,
                 std::string* error) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience_ms);
  while (true) {
    Reply r;
    if (client->Connect(port, &r) && r.Is(220)) {
      if (client->Login(credentials, &r)) return true;
      *error = "login: " + r.Describe();
      client->Abandon();
      return false;
    }
    client->Abandon();
    // Checked after an attempt, so even zero patience gives one try. Failed connects and greetings
    // other than 220 are retried, but a refused login is final.
    if (std::chrono::steady_clock::now() >= deadline) {
      *error = "greeting: " + r.Describe();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace ftp_test
