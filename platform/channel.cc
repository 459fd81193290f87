/*
 * Sends and receives go to the TLS layer when `tls` is set and straight to the socket otherwise,
 * while waiting sleeps on the socket in both cases.
 */
#include "platform/channel.h"

namespace platform {

size_t ChannelSendAll(const Channel& channel, const void* data, size_t size) {
  if (channel.tls != nullptr) return TlsSendAll(channel.tls, data, size);
  return SendAll(channel.socket, data, size);
}

long ChannelReceive(const Channel& channel, void* buffer, size_t size) {
  if (channel.tls != nullptr) return TlsReceive(channel.tls, buffer, size);
  return Receive(channel.socket, buffer, size);
}

long ChannelSendFromFile(const Channel& channel, int file, size_t count) {
  if (channel.tls != nullptr) return TlsSendFromFile(channel.tls, file, count);
  return SendFromFile(channel.socket, file, count);
}

WaitResult ChannelWaitReadable(const Channel& channel, int timeout_ms,
                               const ManualResetEvent* wake) {
  // Bytes TLS has already taken off the socket no longer make it readable, so waiting there could
  // last the whole timeout with data at hand; `wake` is not looked at here.
  if (channel.tls != nullptr && TlsHasPending(channel.tls)) return WaitResult::kReadable;
  return WaitReadable(channel.socket, timeout_ms, wake);
}

}  // namespace platform
