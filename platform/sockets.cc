/*
 * Wraps the IPv4 TCP socket calls so that callers see booleans, small enums and byte counts
 * instead of errno. Listeners come from Bind followed by Listen, or from OpenEphemeralListener,
 * which does both and picks the port. Both waits and the wait inside Connect go through WaitFor,
 * which polls the socket together with an optional event descriptor, so another thread can end a
 * wait early. Failures to open, bind or start listening leave their reason in a per-thread
 * variable that LastSocketError reads. Addresses and ports stay in network byte order except while
 * a port number is being computed.
 */
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/interrupted_calls.h"
#include "platform/threads.h"

namespace platform {
namespace {

// Both arguments are already in network byte order and are stored without swapping; the memset
// also clears the structure's padding bytes.
sockaddr_in ToSockaddr(uint32_t address, uint16_t port) {
  sockaddr_in sa;
  std::memset(&sa, 0, sizeof(sa));
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = address;
  sa.sin_port = port;
  return sa;
}

// One slot per thread, so a failure in one thread cannot replace the reason another is about to
// read. Success does not clear it: the value means something only right after a failed call.
thread_local SocketError t_last_error = SocketError::kNone;

// Records why the call that just failed failed; errno stays as it is.
void RecordFailure() {
  // Reads errno, so it has to run before any cleanup call, such as close, that may overwrite it.
  switch (errno) {
    case EADDRINUSE:
      t_last_error = SocketError::kAddressInUse;
      break;
    case EACCES:
    case EPERM:
      t_last_error = SocketError::kAccessDenied;
      break;
    case EADDRNOTAVAIL:
      t_last_error = SocketError::kAddressNotAvailable;
      break;
    default:
      t_last_error = SocketError::kOther;
  }
}

void FromSockaddr(const sockaddr_in& sa, SocketAddress* out) {
  out->address = sa.sin_addr.s_addr;
  out->port = sa.sin_port;
}

// Shared by both wait functions: kReadable here means that the requested event, an error or a
// hang-up is pending on the socket. A negative timeout waits without limit.
WaitResult WaitFor(SOCKET s, short events, int timeout_ms, const ManualResetEvent* wake) {
  struct pollfd p[2] = {{s, events, 0}, {-1, POLLIN, 0}};
  nfds_t count = 1;
  if (wake != nullptr && wake->poll_fd() >= 0) {
    p[1].fd = wake->poll_fd();
    count = 2;
  }
  // Kept so that an interrupted poll resumes with the time left and not the full timeout. With
  // 1000 ms asked and a signal after 300 ms, the next poll gets 700.
  const uint32_t start = GetTickCount();
  int left = timeout_ms;
  while (true) {
    const int r = poll(p, count, left);
    if (r > 0) {
      // The socket is looked at first, so when both descriptors are ready the socket wins over the
      // wake event.
      if (p[0].revents != 0) return WaitResult::kReadable;
      if (count == 2 && p[1].revents != 0) return WaitResult::kWoken;
    }
    if (r == 0) return WaitResult::kTimeout;
    if (r < 0 && errno != EINTR) return WaitResult::kReadable;  // let the caller's call fail
    if (timeout_ms >= 0) {
      // The unsigned difference stays right when the 32-bit tick count wraps between the two
      // readings.
      const uint32_t spent = GetTickCount() - start;
      if (spent >= static_cast<uint32_t>(timeout_ms)) return WaitResult::kTimeout;
      left = timeout_ms - static_cast<int>(spent);
    }
  }
}

}  // namespace

// Ignoring the signals turns both conditions into ordinary errors, EPIPE and EFBIG. This is
// process-wide and should come before the first transfer, since sendfile takes no flag that
// suppresses SIGPIPE.
bool SocketStartup() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof(sa));
  sa.sa_handler = SIG_IGN;
  return sigaction(SIGPIPE, &sa, nullptr) == 0 && sigaction(SIGXFSZ, &sa, nullptr) == 0;
}

SocketError LastSocketError() { return t_last_error; }

SOCKET OpenTcpSocket() {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (s >= 0) return s;
  RecordFailure();
  return INVALID_SOCKET;
}

void CloseSocket(SOCKET s) {
  if (s >= 0) close(s);
}

void CloseSocketWithReset(SOCKET s) {
  if (s < 0) return;
  // Lingering switched on with zero seconds makes close drop unsent data and send a reset.
  const linger reset = {1, 0};
  setsockopt(s, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
  close(s);
}

void ShutdownReceive(SOCKET s) { shutdown(s, SHUT_RD); }

void ShutdownBoth(SOCKET s) { shutdown(s, SHUT_RDWR); }

bool Bind(SOCKET s, uint32_t address, uint16_t port) {
  // A fixed port is taken again at once after an earlier listener closed. A port the system
  // chooses needs no reuse, and asking for it makes that choice much slower.
  if (port != 0) {
    const int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  }
  const sockaddr_in sa = ToSockaddr(address, port);
  if (bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa)) == 0) return true;
  RecordFailure();
  return false;
}

namespace {

struct PortRange {
  uint16_t first = 32768;
  uint16_t last = 60999;
};

// Keeps the defaults of PortRange when the file is missing or its numbers fail the check. The
// check also makes both casts lossless and the span computed from the range positive.
PortRange EphemeralRange() {
  PortRange range;
  if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    unsigned first = 0, last = 0;
    if (std::fscanf(f, "%u %u", &first, &last) == 2 && first > 0 && first < last && last < 65536) {
      range.first = static_cast<uint16_t>(first);
      range.last = static_cast<uint16_t>(last);
    }
    std::fclose(f);
  }
  return range;
}

}  // namespace

SOCKET OpenEphemeralListener(int backlog, SocketAddress* bound) {
  static const PortRange range = EphemeralRange();
  // Shared by all threads, and the atomic increment gives concurrent callers different counts.
  // Starting from the tick count means that a new process does not begin at a fixed port.
  static std::atomic<uint32_t> next{static_cast<uint32_t>(GetTickCount())};
  // Both ends count: 32768 to 60999 gives 28232 ports. A counter of 100000 then leaves remainder
  // 15304, which is port 48072.
  const uint32_t span = static_cast<uint32_t>(range.last - range.first) + 1;
  // A port may be taken by another socket, or lingering connections on it may keep the listen
  // from starting: then the next port is tried, and in the end the system's own choice. The
  // socket is non-blocking from its creation, and a port chosen here is known without asking.
  for (int attempt = 0; attempt <= 32; ++attempt) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (s < 0) {
      RecordFailure();
      return INVALID_SOCKET;
    }
    const uint16_t port =
        attempt < 32 ? static_cast<uint16_t>(range.first + next.fetch_add(1) % span) : 0;
    if (Bind(s, 0, HostToNetwork16(port))) {
      // Bind sets SO_REUSEADDR for a fixed port, so it can succeed where listen then reports the
      // address in use; that case also moves on to the next port.
      if (listen(s, backlog) != 0) {
        RecordFailure();
      } else if (port != 0) {
        bound->address = 0;
        bound->port = HostToNetwork16(port);
        return s;
      } else if (LocalAddress(s, bound)) {
        return s;
      }
    }
    // Saved before the close, which may change errno. Only an address in use is worth another
    // attempt; other errors end the search.
    const int err = errno;
    CloseSocket(s);
    if (err != EADDRINUSE) return INVALID_SOCKET;
  }
  return INVALID_SOCKET;
}

bool Listen(SOCKET s, int backlog) {
  if (listen(s, backlog) != 0) {
    RecordFailure();
    return false;
  }
  // Adds O_NONBLOCK to the flags already set, so that Accept returns at once when no connection is
  // pending.
  const int flags = fcntl(s, F_GETFL);
  return flags >= 0 && fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}

SOCKET Accept(SOCKET listener, SocketAddress* peer, AcceptFailure* failure) {
  sockaddr_in sa;
  socklen_t len = sizeof(sa);
  // The accepted socket is itself blocking, because accept4 does not pass on the listener's
  // O_NONBLOCK and the flag is not given here.
  const int s = internal::RetryInterrupted(
      [&] { return accept4(listener, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC); });
  AcceptFailure why = AcceptFailure::kNone;
  if (s < 0) {
    // Sorts errors by what the caller's accept loop can do next: try at once, pause, or give up
    // the listener. EAGAIN is the non-blocking listener with nothing pending.
    switch (errno) {
      case EAGAIN:
      case ECONNABORTED:
      case EPROTO:
      case EPERM:
        why = AcceptFailure::kGone;
        break;
      case EMFILE:
      case ENFILE:
      case ENOBUFS:
      case ENOMEM:
        why = AcceptFailure::kBusy;
        break;
      default:
        why = AcceptFailure::kFailed;
    }
  }
  if (failure != nullptr) *failure = why;
  if (s < 0) return INVALID_SOCKET;
  if (peer != nullptr) FromSockaddr(sa, peer);
  return s;
}

// Makes the socket non-blocking for the attempt, so that the wait can be bounded and woken, then
// restores its flags. On false the socket stays open and the caller still has to close it.
bool Connect(SOCKET s, const SocketAddress& to, int timeout_ms, const ManualResetEvent* wake) {
  const int flags = fcntl(s, F_GETFL);
  if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  const sockaddr_in sa = ToSockaddr(to.address, to.port);
  bool ok = connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa)) == 0;
  // An interrupted connect goes on in the background just like EINPROGRESS, so both wait for the
  // result instead of calling connect again.
  if (!ok && (errno == EINPROGRESS || errno == EINTR)) {
    if (WaitWritable(s, timeout_ms, wake) == WaitResult::kReadable) {
      // Writable only says that the attempt has ended; SO_ERROR tells whether it succeeded.
      int err = 0;
      socklen_t len = sizeof(err);
      ok = getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
  }
  fcntl(s, F_SETFL, flags);
  return ok;
}

// On false, also for a socket that is not IPv4, `*out` is left untouched.
bool LocalAddress(SOCKET s, SocketAddress* out) {
  sockaddr_in sa;
  socklen_t len = sizeof(sa);
  if (getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET) {
    return false;
  }
  FromSockaddr(sa, out);
  return true;
}

bool PeerAddress(SOCKET s, SocketAddress* out) {
  sockaddr_in sa;
  socklen_t len = sizeof(sa);
  if (getpeername(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET) {
    return false;
  }
  FromSockaddr(sa, out);
  return true;
}

bool SetNoDelay(SOCKET s) {
  const int one = 1;
  return setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one)) == 0;
}

bool SetReceiveBufferSize(SOCKET s, int bytes) {
  return setsockopt(s, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes)) == 0;
}

size_t SendAll(SOCKET s, const void* data, size_t size) {
  const auto send_some = [s](const char* p, size_t n) { return send(s, p, n, MSG_NOSIGNAL); };
  return internal::WriteAll(send_some, data, size);
}

long Receive(SOCKET s, void* buffer, size_t size) {
  const ssize_t n = internal::RetryInterrupted([&] { return recv(s, buffer, size, 0); });
  return n < 0 ? -1 : static_cast<long>(n);
}

long SendFromFile(SOCKET s, int file, size_t count) {
  // The null offset makes sendfile read from the file's own position and advance it, so repeated
  // calls walk through the file. A result below `count` is normal.
  const ssize_t n = internal::RetryInterrupted([&] { return sendfile(s, file, nullptr, count); });
  return n < 0 ? -1 : static_cast<long>(n);
}

bool SetStallTimeout(SOCKET s, int ms) {
  // Splits into seconds and microseconds: 1500 ms becomes 1 s and 500000 us. Zero switches the
  // timeouts off.
  struct timeval tv = {ms / 1000, (ms % 1000) * 1000};
  return setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv)) == 0 &&
         setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) == 0;
}

WaitResult WaitReadable(SOCKET s, int timeout_ms, const ManualResetEvent* wake) {
  return WaitFor(s, POLLIN, timeout_ms, wake);
}

WaitResult WaitWritable(SOCKET s, int timeout_ms, const ManualResetEvent* wake) {
  return WaitFor(s, POLLOUT, timeout_ms, wake);
}

void FormatIPv4(uint32_t address, char* out, size_t cap) {
  // Written by hand: it runs twice for every passive transfer, and printf costs more than the
  // rest of the check it serves.
  if (cap == 0) return;
  // Network order puts the first octet at the lowest address, so reading bytes in memory order
  // needs no swap.
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&address);
  char text[16];
  size_t n = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) text[n++] = '.';
    const unsigned v = b[i];
    if (v >= 100) text[n++] = static_cast<char>('0' + v / 100);
    // Tests the whole value, not the digit, so inner zeros are kept: 205 gives 2, 0, 5, while 7
    // gives only its last digit.
    if (v >= 10) text[n++] = static_cast<char>('0' + v / 10 % 10);
    text[n++] = static_cast<char>('0' + v % 10);
  }
  // A short buffer gets a cut but still terminated text.
  if (n > cap - 1) n = cap - 1;
  std::memcpy(out, text, n);
  out[n] = 0;
}

uint16_t HostToNetwork16(uint16_t v) { return htons(v); }
uint16_t NetworkToHost16(uint16_t v) { return ntohs(v); }
uint32_t HostToNetwork32(uint32_t v) { return htonl(v); }

}  // namespace platform
