// The connection channel the engine sends and receives through: a plain socket, or TLS over it.
//
// Thread contract: a channel is used by one thread at a time, as its socket is.
#pragma once

#include <cstddef>

#include "platform/sockets.h"
#include "platform/tls_server.h"

namespace platform {

struct Channel {
  SOCKET socket = INVALID_SOCKET;
  TlsConnection* tls = nullptr;  // null: the socket carries the bytes as they are
};

// Sends all of `data`; the bytes sent (fewer when the connection failed).
size_t ChannelSendAll(const Channel& channel, const void* data, size_t size);
// Receives at most `size` bytes: the count, 0 when the peer closed, -1 on an error, and
// kChannelNothingYet when what arrived held no data (a TLS record of the protocol's own).
constexpr long kChannelNothingYet = kTlsNothingYet;
long ChannelReceive(const Channel& channel, void* buffer, size_t size);
// Sends up to `count` bytes of an open file from its position: the bytes sent, 0 at the end of
// the file, -1 when the connection failed or the file could not be read.
long ChannelSendFromFile(const Channel& channel, int file, size_t count);
// WaitReadable, counting bytes already received inside the TLS layer as readable.
WaitResult ChannelWaitReadable(const Channel& channel, int timeout_ms,
                               const ManualResetEvent* wake = nullptr);

}  // namespace platform
