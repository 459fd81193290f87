// Loopback TCP for the project's test clients (the load test, the benchmark, the fuzz targets'
// data peer): owned descriptors, connects with a time limit, whole sends, receives to the end.
// Every call continues after EINTR (libFuzzer's timer interrupts blocking calls).
//
// Thread contract: free functions, safe from any thread; an Fd belongs to one thread at a time.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace ftp_test {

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

// 127.0.0.1:port (port in host order) as a socket address.
sockaddr_in LoopbackAddress(uint16_t port);

// Connects to `address`; with `timeout_ms` > 0 the connect and every later send and receive on
// the socket give up after that long. On failure returns an invalid Fd and says why in *error.
Fd ConnectTcp(const sockaddr_in& address, int timeout_ms, std::string* error);

// A listening socket on 127.0.0.1 with a port the kernel picks (*port, host order).
Fd ListenLoopback(int backlog, uint16_t* port);
// The next connection waiting on `listener` (an invalid Fd when none can be taken).
Fd Accept(int listener);

// True when `fd` can be read without waiting (a connection waits on a listener, data or an end
// of stream on a connection).
bool Readable(int fd);

// Sends all of `data`; false when the connection fails or times out.
bool SendAll(int fd, const char* data, size_t size);

// Receives until the peer closes or an error, appending the bytes to *out. False on an error or
// timeout (what arrived before it is kept).
bool ReceiveAll(int fd, std::string* out);

// Receives until the peer closes, discarding the bytes without copying them (MSG_TRUNC).
// Returns the byte count, or -1 on an error or timeout.
int64_t DrainToEnd(int fd);

// Closes with a reset instead of a FIN, as a client that vanishes does; neither end keeps a
// TIME_WAIT entry, which matters when a run opens tens of thousands of connections to one port.
void CloseWithReset(Fd& fd);

// A port below the ephemeral range that nothing uses right now (bound on every address, then
// released); 0 when none was found.
uint16_t FreeTcpPort();

}  // namespace ftp_test
