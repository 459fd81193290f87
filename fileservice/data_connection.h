// Data connections: the passive listener PASV opens, and the connection each transfer begins
// with, accepted on that listener (passive mode) or made to the PORT address (active mode).
//
// Thread contract: the session's own thread only.
#pragma once

#include <cstdint>

#include "platform/sockets.h"

struct FtpSession;

// The reply text when a data connection would join another host than the client's own.
inline constexpr char kIllegalClientIp[] = "illegal client IP";

// Whether `address` is the client's: the host its control connection comes from. A data
// connection joins no other, in either mode.
bool IsClientAddress(const FtpSession* session, const platform::SocketAddress& address);

// How passive listeners are opened: the ports they take, and the address a 227 reply names.
struct PassiveOptions {
  platform::PortRange ports;  // {0, 0}: the system's ephemeral range
  uint32_t announced = 0;     // IPv4, network order; 0: where the client reached the server
};

// The connected data socket, or INVALID_SOCKET with the text of the 500 reply in `*failure`. The
// waits for the connection end early when transfers are aborted (TransfersAborted()).
platform::SOCKET OpenDataConnection(FtpSession* session, const char** failure);

// PASV: opens the passive listener and writes the 227 text into `out` (reply buffer). 1 on success.
int OpenPassiveListener(FtpSession* session, char* out, const PassiveOptions& options = {});
// EPSV: the same for a listener of the control connection's own family, writing the 229 text.
int OpenExtendedPassiveListener(FtpSession* session, char* out, const PassiveOptions& options = {});
