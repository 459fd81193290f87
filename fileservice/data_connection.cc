#include "fileservice/data_connection.h"

#include <cstdio>
#include <cstring>

#include "fileservice/data_protection.h"
#include "fileservice/transfer_abort.h"
#include "platform/codepage.h"
#include "platform/net_address.h"
#include "session/session.h"

namespace {

constexpr int kPassiveWaitMs = 10 * 1000;
constexpr int kConnectWaitMs = 10 * 1000;
// A data connection on which nothing moves for this long ends its transfer.
constexpr int kStallMs = 5 * 60 * 1000;

constexpr char kCannotOpen[] = "can't open socket";
constexpr char kCannotConnect[] = "can't connect socket";

// The address the 227 reply names, with commas: the one the settings announce, else the one the
// client reached the server at.
void PassiveAddressText(const FtpSession* s, uint32_t announced, char* out, size_t cap) {
  if (announced != 0) {
    platform::FormatIPv4(announced, out, cap);
  } else if (s->local_address.family == platform::AddressFamily::kIPv4 &&
             s->local_address.address != 0) {
    platform::FormatIPv4(s->local_address.address, out, cap);
  } else {
    const platform::SocketAddress every_ipv4;  // 0.0.0.0: the device's first IPv4 address
    platform::WideToAnsi(platform::DeviceAddressText(&every_ipv4), out, cap);
  }
  for (char* p = out; *p != 0; ++p) {
    if (*p == '.') *p = ',';
  }
}

// Replaces the session's passive listener by a new one of the control connection's family; its
// port in host order, or 0 when none could be opened.
unsigned ReplacePassiveListener(FtpSession* session, const PassiveOptions& options) {
  if (session->passive_socket != platform::INVALID_SOCKET) {
    platform::CloseSocket(session->passive_socket);
    session->passive_socket = platform::INVALID_SOCKET;
  }
  platform::SocketAddress bound;
  const platform::SOCKET listener =
      platform::OpenEphemeralListener(session->peer_address.family, options.ports, 1, &bound);
  if (listener == platform::INVALID_SOCKET) return 0;
  session->passive_socket = listener;
  return platform::NetworkToHost16(bound.port);
}

}  // namespace

bool IsClientAddress(const FtpSession* session, const platform::SocketAddress& address) {
  return platform::SameHost(address, session->peer_address);
}

int OpenPassiveListener(FtpSession* session, char* out, const PassiveOptions& options) {
  const unsigned port = ReplacePassiveListener(session, options);
  if (port == 0) return 0;
  char address[40];
  PassiveAddressText(session, options.announced, address, sizeof(address));
  std::snprintf(out, kReplyBufferBytes, "Entering Passive Mode (%s,%u,%u).", address, port / 256,
                port % 256);
  session->passive = 1;
  return 1;
}

int OpenExtendedPassiveListener(FtpSession* session, char* out, const PassiveOptions& options) {
  const unsigned port = ReplacePassiveListener(session, options);
  if (port == 0) return 0;
  std::snprintf(out, kReplyBufferBytes, "Entering Extended Passive Mode (|||%u|)", port);
  session->passive = 1;
  return 1;
}

platform::SOCKET OpenDataConnection(FtpSession* session, const char** failure) {
  platform::SOCKET data = platform::INVALID_SOCKET;
  if (session->clear_data_refused && !session->protect_data) {
    *failure = kProtectionRequired;
    return platform::INVALID_SOCKET;
  }
  if (session->passive) {
    // A later PASV that failed leaves no listener to accept on.
    if (session->passive_socket == platform::INVALID_SOCKET) {
      *failure = kCannotOpen;
      return platform::INVALID_SOCKET;
    }
    // Most clients connect before they ask for the transfer: the connection is taken at once,
    // and the wait is only for one that has not come yet.
    platform::SocketAddress peer;
    platform::AcceptFailure why = platform::AcceptFailure::kNone;
    data = platform::Accept(session->passive_socket, &peer, &why);
    if (data == platform::INVALID_SOCKET && why == platform::AcceptFailure::kGone) {
      if (platform::WaitReadable(session->passive_socket, kPassiveWaitMs, TransferAbortEvent()) !=
          platform::WaitResult::kReadable) {
        *failure = kCannotOpen;
        return platform::INVALID_SOCKET;
      }
      data = platform::Accept(session->passive_socket, &peer);
    }
    if (data == platform::INVALID_SOCKET) {
      *failure = kCannotOpen;
      return platform::INVALID_SOCKET;
    }
    if (!IsClientAddress(session, peer)) {
      platform::CloseSocket(data);
      *failure = kIllegalClientIp;
      return platform::INVALID_SOCKET;
    }
  } else {
    data = platform::OpenTcpSocket(session->data_address.family);
    // From the address the client reached, as the control connection: the system would choose
    // by the client's address instead (another of the server's addresses, or a temporary IPv6
    // one), and a client or firewall that checks the data connection's source refuses it.
    if (data == platform::INVALID_SOCKET ||
        (session->local_address.family == session->data_address.family &&
         !platform::BindSource(data, session->local_address))) {
      platform::CloseSocket(data);
      *failure = kCannotOpen;
      return platform::INVALID_SOCKET;
    }
    if (!platform::Connect(data, session->data_address, kConnectWaitMs, TransferAbortEvent())) {
      platform::CloseSocket(data);
      *failure = kCannotConnect;
      return platform::INVALID_SOCKET;
    }
  }
  platform::SetStallTimeout(data, kStallMs);
  return data;
}
