// vorsend-floor-ftpd PORT ROOT: the least an FTP server can do for the benchmark's transfers, as
// a yardstick for the machine rather than a server. It answers anonymous logins, TYPE, NOOP,
// PASV, RETR of a plain file name in ROOT, and QUIT; everything else gets 502. No log, no
// accounting, no timeouts: one blocking thread per session, each reply one send, the file by
// sendfile. What a real server measures above it is its own work; what it measures at it is
// the protocol's round trips and the kernel's.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <thread>

namespace {

constexpr size_t kLineBytes = 1024;

void Reply(int control, std::string_view text) {
  (void)::send(control, text.data(), text.size(), MSG_NOSIGNAL);
}

int OpenListener(uint16_t port, int backlog, bool reuse, uint16_t* bound) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  const int one = 1;
  if (reuse) ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  socklen_t len = sizeof(a);
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(s, backlog) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(s);
    return -1;
  }
  *bound = ntohs(a.sin_port);
  return s;
}

// The passive listener on the next port of the ephemeral range that is free, taken over from the
// closed data connections that linger on it (each transfer leaves one for a minute, on the side
// that closes first: ours); the kernel's own choice (port 0) slows down and fails once thousands
// of them fill the range.
int OpenPassiveListener(uint16_t* bound) {
  static std::atomic<uint32_t> next{static_cast<uint32_t>(::time(nullptr))};
  constexpr uint32_t kFirst = 32768, kSpan = 60999 - 32768 + 1;
  for (int attempt = 0; attempt < 32; ++attempt) {
    const uint16_t port = static_cast<uint16_t>(kFirst + next.fetch_add(1) % kSpan);
    const int s = OpenListener(port, 1, true, bound);
    if (s >= 0 || errno != EADDRINUSE) return s;
  }
  return OpenListener(0, 1, false, bound);
}

// A plain name in the served folder: no folders, nothing that climbs out.
bool PlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

void Retrieve(int control, int* passive, int root, std::string_view name) {
  if (*passive < 0 || !PlainName(name)) {
    Reply(control, "550 no\r\n");
    return;
  }
  const int data = ::accept4(*passive, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(*passive);
  *passive = -1;
  const int file = ::openat(root, std::string(name).c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (data < 0 || file < 0 || ::fstat(file, &st) != 0) {
    if (data >= 0) ::close(data);
    if (file >= 0) ::close(file);
    Reply(control, "550 no\r\n");
    return;
  }
  Reply(control, "150 ok\r\n");
  off_t offset = 0;
  while (offset<st.st_size&& ::sendfile(data, file, &offset, st.st_size - offset)> 0) {
  }
  ::close(file);
  ::close(data);
  Reply(control, offset == st.st_size ? "226 ok\r\n" : "426 no\r\n");
}

void Serve(int control, int root) {
  const int one = 1;
  ::setsockopt(control, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  Reply(control, "220 floor\r\n");
  char buffer[kLineBytes];
  size_t have = 0;
  int passive = -1;
  for (;;) {
    char* end = static_cast<char*>(std::memchr(buffer, '\n', have));
    if (end == nullptr) {
      if (have == sizeof(buffer)) break;  // a line longer than any command
      const ssize_t n = ::recv(control, buffer + have, sizeof(buffer) - have, 0);
      if (n <= 0) break;
      have += static_cast<size_t>(n);
      continue;
    }
    std::string_view line(buffer, end - buffer);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view verb = line.substr(0, line.find(' '));
    const std::string_view argument =
        verb.size() < line.size() ? line.substr(verb.size() + 1) : std::string_view();
    bool quit = false;
    if (verb == "USER") {
      Reply(control, "331 ok\r\n");
    } else if (verb == "PASS") {
      Reply(control, "230 ok\r\n");
    } else if (verb == "TYPE" || verb == "NOOP") {
      Reply(control, "200 ok\r\n");
    } else if (verb == "PASV") {
      if (passive >= 0) ::close(passive);
      uint16_t port = 0;
      passive = OpenPassiveListener(&port);
      char reply[96];
      std::snprintf(reply, sizeof(reply), "227 Entering Passive Mode (127,0,0,1,%u,%u)\r\n",
                    port / 256u, port % 256u);
      Reply(control, passive >= 0 ? std::string_view(reply) : "425 no\r\n");
    } else if (verb == "RETR") {
      Retrieve(control, &passive, root, argument);
    } else if (verb == "QUIT") {
      Reply(control, "221 bye\r\n");
      quit = true;
    } else {
      Reply(control, "502 no\r\n");
    }
    const size_t used = static_cast<size_t>(end + 1 - buffer);
    std::memmove(buffer, buffer + used, have - used);
    have -= used;
    if (quit) break;
  }
  if (passive >= 0) ::close(passive);
  ::close(control);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vorsend-floor-ftpd PORT ROOT\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const int root = ::open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  uint16_t bound = 0;
  const int listener = port > 0 && port < 65536 && root >= 0
                           ? OpenListener(static_cast<uint16_t>(port), 128, true, &bound)
                           : -1;
  if (listener < 0) {
    std::fprintf(stderr, "vorsend-floor-ftpd: cannot serve %s on port %s: %s\n", argv[2], argv[1],
                 std::strerror(errno));
    return 1;
  }
  for (;;) {
    const int control = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (control < 0) continue;
    std::thread(Serve, control, root).detach();
  }
}
