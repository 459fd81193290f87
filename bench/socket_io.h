// Loopback TCP helpers for the benchmark client: owned descriptors, connect with a time limit,
// whole sends, and receives that throw the data away.
//
// Thread contract: free functions, safe from any thread; an Fd belongs to one thread at a time.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

// A file descriptor closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Release();
  void Close();

 private:
  int fd_ = -1;
};

// 127.0.0.1:port as a socket address.
sockaddr_in LoopbackAddress(uint16_t port);

// Connects to `address`; send and receive calls on the socket then give up after `timeout_ms`.
// On failure returns an invalid Fd and says why in *error.
Fd ConnectTcp(const sockaddr_in& address, int timeout_ms, std::string* error);

// Sends all of `data`; false when the connection fails or times out.
bool SendAll(int fd, const char* data, size_t size);

// Receives until the peer closes, discarding the bytes without copying them (MSG_TRUNC).
// Returns the byte count, or -1 on an error or timeout.
int64_t DrainToEnd(int fd);

// Closes with a reset instead of a FIN, so that neither end keeps a TIME_WAIT entry: a run opens
// tens of thousands of control connections to one port.
void CloseWithReset(Fd& fd);

// A port that nothing listens on right now (bound on every address, then released).
uint16_t FreeTcpPort();

}  // namespace bench
