// TCP over IPv4 and IPv6: the socket calls the server makes, in a shape that keeps errno and
// signals out of the engine.
//
// Thread contract: a socket is used by one thread at a time; the functions are safe from any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/socket_address.h"

namespace platform {

class ManualResetEvent;

using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;

// Prepares the process for sockets and files: a send to a peer that has gone never raises
// SIGPIPE, and a write past the file-size limit fails instead of raising SIGXFSZ.
bool SocketStartup();

// Why the calling thread's last failed OpenTcpSocket, Bind or Listen failed (the stand-in for
// the socket library's last-error call). kNone until one has failed.
enum class SocketError {
  kNone,
  kAddressInUse,         // another socket holds the address and port
  kAccessDenied,         // the port needs privilege (below 1024 without CAP_NET_BIND_SERVICE)
  kAddressNotAvailable,  // the address is not one of this machine's
  kOther,
};
SocketError LastSocketError();

SOCKET OpenTcpSocket(AddressFamily family = AddressFamily::kIPv4);
void CloseSocket(SOCKET s);
// Closes with a reset instead of an orderly close: a peer still sending fails at once, where after
// an orderly close it could wait a minute on a window that never opens again.
void CloseSocketWithReset(SOCKET s);
// Shuts down the receiving direction.
void ShutdownReceive(SOCKET s);
// Shuts down both directions: a send or receive blocked on `s` in another thread returns at once.
void ShutdownBoth(SOCKET s);

// Binds to `address` (INADDR_ANY = 0) and `port` (network byte order; 0 lets the system choose).
// A fixed port may be reused at once after an earlier listener closed.
bool Bind(SOCKET s, uint32_t address, uint16_t port);
// Makes a socket about to connect leave from `from`'s address (its port is ignored); the system
// still chooses the port at the connect, so a port may serve connections to different peers.
bool BindSource(SOCKET s, const SocketAddress& from);

// The server's listening socket, for the address `where` or, when it is null, for every address of
// the machine: one IPv6 socket that takes IPv4 connections too, or an IPv4 socket where the
// machine has no IPv6. A socket for one IPv6 address takes IPv6 alone.
SOCKET OpenListeningSocket(const SocketAddress* where);
// Binds a socket of OpenListeningSocket to `where` (null: every address) and `port` (network byte
// order), which may be reused at once after an earlier listener closed.
bool BindListeningSocket(SOCKET s, const SocketAddress* where, uint16_t port);

// Passive ports, both ends included, in host byte order; {0, 0} is the system's ephemeral range.
struct PortRange {
  uint16_t first = 0;
  uint16_t last = 0;
};

// Opens a socket of `family` listening on its wildcard address and a free port of `range`, taking
// the ports in turn, and reports the address it got. Letting the system choose (port 0) costs a
// search through every bound port, which grows with the data connections that linger after
// closing; taking the next port in turn does not. In the system's range a few ports are tried
// and then the system's own choice; in a range of the settings every port of it once.
// INVALID_SOCKET on failure.
SOCKET OpenEphemeralListener(AddressFamily family, PortRange range, int backlog,
                             SocketAddress* bound);
bool Listen(SOCKET s, int backlog);
// Why an accept gave no connection.
enum class AcceptFailure {
  kNone,
  kGone,    // the connection vanished before it was taken: try again at once
  kBusy,    // out of descriptors or memory: try again a little later
  kFailed,  // the listener itself is broken
};

// Accepts one connection; INVALID_SOCKET on failure, with the reason in `*failure`. Listening
// sockets are non-blocking, so a connection that vanished between the wait and the accept fails
// at once.
SOCKET Accept(SOCKET listener, SocketAddress* peer, AcceptFailure* failure = nullptr);
// Connects, giving up after `timeout_ms` or when `wake` (when given) is signalled.
bool Connect(SOCKET s, const SocketAddress& to, int timeout_ms,
             const ManualResetEvent* wake = nullptr);

// Where `s` is bound, and where its peer is; an IPv4 peer of an IPv6 socket as IPv4.
bool LocalAddress(SOCKET s, SocketAddress* out);
bool PeerAddress(SOCKET s, SocketAddress* out);
bool SetReceiveBufferSize(SOCKET s, int bytes);
// Sends each write at once instead of holding small ones back until earlier data is acknowledged
// (a reply right after another would otherwise wait for the peer's delayed acknowledgement).
bool SetNoDelay(SOCKET s);

// Sends all of `data`, continuing partial sends. Returns the bytes sent (less than `size` when the
// connection failed).
size_t SendAll(SOCKET s, const void* data, size_t size);
// Receives at most `size` bytes: the count, 0 when the peer closed, -1 on an error.
long Receive(SOCKET s, void* buffer, size_t size);

// Sends up to `count` bytes of an open file, from its current position, without copying them
// through the program: the bytes handed to the connection, 0 at the end of the file, -1 when the
// connection failed (or the file could not be read).
long SendFromFile(SOCKET s, int file, size_t count);

// Send and receive calls on `s` give up (fail) when the peer makes no progress for `ms`.
bool SetStallTimeout(SOCKET s, int ms);

enum class WaitResult { kReadable, kTimeout, kWoken };

// Waits until `s` is readable (data, a pending connection, an error or the peer's close) for at
// most `timeout_ms`, or until `wake` (when given) is signalled. Works for any descriptor number.
WaitResult WaitReadable(SOCKET s, int timeout_ms, const ManualResetEvent* wake = nullptr);
// The same for writability (a connect in progress, room to send).
WaitResult WaitWritable(SOCKET s, int timeout_ms, const ManualResetEvent* wake = nullptr);

uint16_t HostToNetwork16(uint16_t v);
uint16_t NetworkToHost16(uint16_t v);
uint32_t HostToNetwork32(uint32_t v);

}  // namespace platform
