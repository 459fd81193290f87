/*
 * Wraps loopback TCP sockets for the benchmark: opening with timeouts, sending, draining and
 * closing. Fd carries ownership of a descriptor, with -1 meaning none, while SendAll and
 * DrainToEnd borrow a raw one and leave it open.
 */
#include "bench/socket_io.h"

#include <arpa/inet.h>
#include <errno.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

namespace bench {

Fd& Fd::operator=(Fd&& other) noexcept {
  // Without this check, self-assignment would close the descriptor and then store -1.
  if (this != &other) {
    Close();
    fd_ = other.Release();
  }
  return *this;
}

// The caller becomes responsible for closing the returned descriptor.
int Fd::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void Fd::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Clearing the number makes a second Close harmless, even if the kernel has reused it.
  fd_ = -1;
}

sockaddr_in LoopbackAddress(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

Fd ConnectTcp(const sockaddr_in& address, int timeout_ms, std::string* error) {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) {
    *error = std::string("socket: ") + std::strerror(errno);
    return Fd();
  }
  // 1500 ms becomes 1 s and 500000 us; zero would mean no timeout.
  timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  // Linux applies the send timeout to connect() as well.
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  while (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    if (errno == EINTR) continue;
    *error = std::string("connect: ") + std::strerror(errno);
    return Fd();
  }
  return fd;
}

bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE. A short send is
    // continued by the loop.
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int64_t DrainToEnd(int fd) {
  static thread_local char sink[1 << 20];
  int64_t total = 0;
  while (true) {
    // On Linux TCP, MSG_TRUNC discards the bytes without copying them but still returns their
    // count.
    const ssize_t n = ::recv(fd, sink, sizeof(sink), MSG_TRUNC);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) return total;
    total += n;
  }
}

void CloseWithReset(Fd& fd) {
  if (!fd.valid()) return;
  // Lingering for zero seconds makes close() drop unsent data and send a reset, so it must be set
  // before Close.
  linger l{1, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &l, sizeof(l));
  fd.Close();
}

uint16_t FreeTcpPort() {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // The port stays 0, so bind lets the kernel choose one; getsockname then reveals it.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  if (!fd.valid() || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) return 0;
  socklen_t length = sizeof(a);
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &length);
  return ntohs(a.sin_port);
}

}  // namespace bench
