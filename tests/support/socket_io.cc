/*
 * Wraps Linux TCP sockets for the test clients and servers. Fd owns a descriptor and hands it on
 * by moving, and an invalid Fd is how the functions that create sockets report failure. Sockets
 * block, with the limits ConnectTcp sets on them, and the calls that can wait handle an
 * interrupting signal themselves, so callers see only real errors, timeouts or the end of the
 * stream.
 */
#include "tests/support/socket_io.h"

#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <random>

namespace ftp_test {

Fd& Fd::operator=(Fd&& other) noexcept {
  // Without this test a self-assignment would close the descriptor it is meant to keep.
  if (this != &other) {
    Close();
    fd_ = other.Release();
  }
  return *this;
}

// The caller now owns the descriptor and must close it; this object is left invalid.
int Fd::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void Fd::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second Close harmless. The system reuses descriptor numbers, so closing an old one
  // again could hit an unrelated socket.
  fd_ = -1;
}

sockaddr_in LoopbackAddress(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

namespace {

// After a connect that a signal interrupted: the connection completes in the background, so
// wait for it instead of connecting again.
bool FinishInterruptedConnect(int fd, int timeout_ms) {
  pollfd p{fd, POLLOUT, 0};
  int n;
  // poll takes -1 as no limit, matching a timeout_ms of 0 in ConnectTcp. A further signal starts
  // the wait again with the full time.
  while ((n = ::poll(&p, 1, timeout_ms > 0 ? timeout_ms : -1)) < 0 && errno == EINTR) {
  }
  if (n <= 0) {
    // poll leaves errno alone on a timeout, yet the caller builds its message from errno.
    if (n == 0) errno = ETIMEDOUT;
    return false;
  }
  // Writable means only that the attempt is over. SO_ERROR tells whether it succeeded, and its
  // value goes into errno for the caller.
  int error = 0;
  socklen_t length = sizeof(error);
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return false;
  errno = error;
  return error == 0;
}

}  // namespace

Fd ConnectTcp(const sockaddr_in& address, int timeout_ms, std::string* error) {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) {
    *error = std::string("socket: ") + std::strerror(errno);
    return Fd();
  }
  if (timeout_ms > 0) {
    // 1500 ms becomes 1 s and 500000 µs. With 0 no limit is set and calls may block forever.
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    // Linux applies the send timeout to connect() as well.
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  }
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 &&
      !(errno == EINTR && FinishInterruptedConnect(fd.get(), timeout_ms))) {
    *error = std::string("connect: ") + std::strerror(errno);
    return Fd();
  }
  return fd;
}

Fd ListenLoopback(int backlog, uint16_t* port) {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Port 0 lets the kernel pick a free port, which getsockname reads back after the bind.
  sockaddr_in a = LoopbackAddress(0);
  if (!fd.valid() || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
      ::listen(fd.get(), backlog) != 0) {
    return Fd();
  }
  socklen_t length = sizeof(a);
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &length);
  *port = ntohs(a.sin_port);
  return fd;
}

Fd Accept(int listener) {
  int s;
  do {
    s = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  } while (s < 0 && errno == EINTR);
  return Fd(s);
}

// Polls without waiting. End of stream and socket errors also count as readable, so true does not
// promise data.
bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  int n;
  while ((n = ::poll(&p, 1, 0)) < 0 && errno == EINTR) {
  }
  return n > 0;
}

bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would end the process.
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReceiveAll(int fd, std::string* out) {
  char buffer[65536];
  while (true) {
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n < 0 && errno == EINTR) continue;
    // Only an orderly end gives true. After an error or timeout, the bytes received so far remain
    // in *out.
    if (n <= 0) return n == 0;
    out->append(buffer, static_cast<size_t>(n));
  }
}

int64_t DrainToEnd(int fd) {
  static thread_local char sink[1 << 20];
  int64_t total = 0;
  while (true) {
    // For TCP on Linux, MSG_TRUNC discards the bytes without copying them, so the sink's contents
    // mean nothing and its size only limits one call.
    const ssize_t n = ::recv(fd, sink, sizeof(sink), MSG_TRUNC);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) return total;
    total += n;
  }
}

void CloseWithReset(Fd& fd) {
  if (!fd.valid()) return;
  // Lingering for zero seconds makes close drop unsent data and send a reset, so the option must
  // be set before the close.
  linger l{1, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &l, sizeof(l));
  fd.Close();
}

uint16_t FreeTcpPort() {
  // Below the kernel's ephemeral range (32768 and up): no client socket takes the port between
  // this check and the server's bind, and the range's lingering closed connections, tens of
  // thousands after a benchmark, cannot use up the choice.
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> pick(10000, 31999);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Binding to every interface rejects a port that is in use on any one address.
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(pick(random)));
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) return ntohs(a.sin_port);
  }
  // 0 lies outside the range picked from, so callers can tell that no port was found.
  return 0;
}

}  // namespace ftp_test
