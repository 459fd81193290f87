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

constexpr uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

int FamilyNumber(AddressFamily family) {
  return family == AddressFamily::kIPv6 ? AF_INET6 : AF_INET;
}

// The system's form of `a`, and its length.
socklen_t ToSockaddr(const SocketAddress& a, sockaddr_storage* out) {
  std::memset(out, 0, sizeof(*out));
  if (a.family == AddressFamily::kIPv6) {
    auto* sa = reinterpret_cast<sockaddr_in6*>(out);
    sa->sin6_family = AF_INET6;
    std::memcpy(sa->sin6_addr.s6_addr, a.address6, 16);
    sa->sin6_port = a.port;
    sa->sin6_scope_id = a.scope;
    return sizeof(sockaddr_in6);
  }
  auto* sa = reinterpret_cast<sockaddr_in*>(out);
  sa->sin_family = AF_INET;
  sa->sin_addr.s_addr = a.address;
  sa->sin_port = a.port;
  return sizeof(sockaddr_in);
}

SocketAddress IPv4Address(uint32_t address, uint16_t port) {
  SocketAddress a;
  a.address = address;
  a.port = port;
  return a;
}

// The wildcard address of `family`.
SocketAddress AnyAddress(AddressFamily family, uint16_t port) {
  SocketAddress a;
  a.family = family;
  a.port = port;
  return a;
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

// An IPv4 peer seen through a mapped IPv6 address becomes the IPv4 address it is.
bool FromSockaddr(const sockaddr_storage& ss, SocketAddress* out) {
  SocketAddress a;
  if (ss.ss_family == AF_INET) {
    const auto& sa = reinterpret_cast<const sockaddr_in&>(ss);
    a.address = sa.sin_addr.s_addr;
    a.port = sa.sin_port;
  } else if (ss.ss_family == AF_INET6) {
    const auto& sa = reinterpret_cast<const sockaddr_in6&>(ss);
    a.port = sa.sin6_port;
    if (std::memcmp(sa.sin6_addr.s6_addr, kMappedPrefix, sizeof(kMappedPrefix)) == 0) {
      std::memcpy(&a.address, sa.sin6_addr.s6_addr + 12, 4);
    } else {
      a.family = AddressFamily::kIPv6;
      std::memcpy(a.address6, sa.sin6_addr.s6_addr, 16);
      a.scope = sa.sin6_scope_id;
    }
  } else {
    return false;
  }
  *out = a;
  return true;
}

// Binds `s` to `a`; a fixed port is taken again at once after an earlier listener closed. A port
// the system chooses needs no reuse, and asking for it makes that choice much slower.
bool BindTo(SOCKET s, const SocketAddress& a) {
  if (a.port != 0) {
    const int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  }
  sockaddr_storage ss;
  const socklen_t len = ToSockaddr(a, &ss);
  if (bind(s, reinterpret_cast<const sockaddr*>(&ss), len) == 0) return true;
  RecordFailure();
  return false;
}

// Whether an IPv6 socket takes IPv6 alone (`only`) or IPv4 through mapped addresses as well.
bool SetIPv6Only(SOCKET s, bool only) {
  const int value = only ? 1 : 0;
  return setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &value, sizeof(value)) == 0;
}

AddressFamily FamilyOf(SOCKET s) {
  int domain = AF_INET;
  socklen_t len = sizeof(domain);
  getsockopt(s, SOL_SOCKET, SO_DOMAIN, &domain, &len);
  return domain == AF_INET6 ? AddressFamily::kIPv6 : AddressFamily::kIPv4;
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

SOCKET OpenTcpSocket(AddressFamily family) {
  const int s = socket(FamilyNumber(family), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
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
  return BindTo(s, IPv4Address(address, port));
}

bool BindSource(SOCKET s, const SocketAddress& from) {
  const int one = 1;
  if (setsockopt(s, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof(one)) != 0) return false;
  SocketAddress source = from;
  source.port = 0;
  sockaddr_storage sa;
  const socklen_t sa_len = ToSockaddr(source, &sa);
  if (bind(s, reinterpret_cast<const sockaddr*>(&sa), sa_len) == 0) return true;
  RecordFailure();
  return false;
}

SOCKET OpenListeningSocket(const SocketAddress* where) {
  if (where != nullptr) {
    const SOCKET s = OpenTcpSocket(where->family);
    // One IPv6 address is that address alone; "::" is every address, IPv4 ones included.
    if (s != INVALID_SOCKET && where->family == AddressFamily::kIPv6) {
      SetIPv6Only(s, !IsUnspecified(*where));
    }
    return s;
  }
  const int s = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (s >= 0) {
    if (SetIPv6Only(s, false)) return s;
    close(s);
  } else if (errno != EAFNOSUPPORT) {
    RecordFailure();
    return INVALID_SOCKET;
  }
  // A machine without IPv6.
  return OpenTcpSocket(AddressFamily::kIPv4);
}

bool BindListeningSocket(SOCKET s, const SocketAddress* where, uint16_t port) {
  SocketAddress to = where != nullptr ? *where : AnyAddress(FamilyOf(s), 0);
  to.port = port;
  return BindTo(s, to);
}

namespace {

PortRange SystemEphemeralRange() {
  PortRange range{32768, 60999};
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

// Tries in the system's range before its own choice.
constexpr uint32_t kSystemRangeTries = 32;

}  // namespace

SOCKET OpenEphemeralListener(AddressFamily family, PortRange range, int backlog,
                             SocketAddress* bound) {
  static const PortRange system_range = SystemEphemeralRange();
  static std::atomic<uint32_t> next{static_cast<uint32_t>(GetTickCount())};
  const bool system = range.first == 0 || range.last < range.first;
  if (system) range = system_range;
  const uint32_t span = static_cast<uint32_t>(range.last - range.first) + 1;
  const uint32_t tries = system ? kSystemRangeTries : span;
  // Each call walks the range from its own start, so that calls at once each see every port.
  const uint32_t start = next.fetch_add(1);
  // A port may be taken by another socket, or lingering connections on it may keep the listen
  // from starting: then the next port is tried, and in the system's range in the end the
  // system's own choice. The socket is non-blocking from its creation, and a port chosen here is
  // known without asking.
  for (uint32_t attempt = 0; attempt <= tries; ++attempt) {
    if (attempt == tries && !system) break;
    const int s =
        socket(FamilyNumber(family), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (s < 0) {
      RecordFailure();
      return INVALID_SOCKET;
    }
    if (family == AddressFamily::kIPv6) SetIPv6Only(s, true);
    const uint16_t port =
        attempt < tries ? static_cast<uint16_t>(range.first + (start + attempt) % span) : 0;
    if (port == 0) {
      // The system's own choice comes last, when the ports tried were taken: on a server whose
      // closed data connections linger on every port of the range (each one a port's TIME_WAIT),
      // only a choice that may reuse such a port finds one.
      const int one = 1;
      setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    }
    if (BindTo(s, AnyAddress(family, HostToNetwork16(port)))) {
      if (listen(s, backlog) != 0) {
        RecordFailure();
      } else if (port != 0) {
        *bound = AnyAddress(family, HostToNetwork16(port));
        return s;
      } else if (LocalAddress(s, bound)) {
        return s;
      }
    }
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
  sockaddr_storage sa;
  socklen_t len = sizeof(sa);
  const int s = internal::RetryInterrupted(
      [&] { return accept4(listener, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC); });
  AcceptFailure why = AcceptFailure::kNone;
  if (s < 0) {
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
  if (peer != nullptr && !FromSockaddr(sa, peer)) *peer = SocketAddress();
  return s;
}

bool Connect(SOCKET s, const SocketAddress& to, int timeout_ms, const ManualResetEvent* wake) {
  const int flags = fcntl(s, F_GETFL);
  if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  sockaddr_storage sa;
  const socklen_t sa_len = ToSockaddr(to, &sa);
  bool ok = connect(s, reinterpret_cast<const sockaddr*>(&sa), sa_len) == 0;
  if (!ok && (errno == EINPROGRESS || errno == EINTR)) {
    if (WaitWritable(s, timeout_ms, wake) == WaitResult::kReadable) {
      int err = 0;
      socklen_t len = sizeof(err);
      ok = getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
  }
  fcntl(s, F_SETFL, flags);
  return ok;
}

bool LocalAddress(SOCKET s, SocketAddress* out) {
  sockaddr_storage sa;
  socklen_t len = sizeof(sa);
  return getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) == 0 && FromSockaddr(sa, out);
}

bool PeerAddress(SOCKET s, SocketAddress* out) {
  sockaddr_storage sa;
  socklen_t len = sizeof(sa);
  return getpeername(s, reinterpret_cast<sockaddr*>(&sa), &len) == 0 && FromSockaddr(sa, out);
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

uint16_t HostToNetwork16(uint16_t v) { return htons(v); }
uint16_t NetworkToHost16(uint16_t v) { return ntohs(v); }
uint32_t HostToNetwork32(uint32_t v) { return htonl(v); }

}  // namespace platform
