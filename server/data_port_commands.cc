#include "server/data_port_commands.h"

#include <cstdio>
#include <cstring>

#include "fileservice/data_connection.h"
#include "platform/ascii_text.h"
#include "platform/socket_address.h"
#include "platform/wide_string.h"
#include "server/port_command.h"
#include "server/setting_rules.h"
#include "server/settings.h"
#include "session/replies.h"
#include "session/reply_codes.h"
#include "session/session.h"

namespace {

constexpr char kEpsvAllRefusal[] = "Only EPSV may set up a data connection after EPSV ALL.";
constexpr char kSyntaxError[] = "Syntax error in parameters or arguments.";
constexpr char kFailedToCreateSocket[] = "Failed to create socket.";

using platform::AddressFamily;

bool IsIPv6Session(const FtpSession* s) { return s->peer_address.family == AddressFamily::kIPv6; }

// 522 naming the one family the client's data connections may use: its control connection's.
void RefuseFamily(FtpSession* s) {
  SendReply(s, reply::kNetworkProtocolNotSupported,
            IsIPv6Session(s) ? "Network protocol not supported, use (2)"
                             : "Network protocol not supported, use (1)");
}

// The passive settings as they are now: read at every PASV and EPSV, so a change counts from the
// next one.
PassiveOptions PassiveOptionsNow() {
  PassiveOptions options;
  const int32_t low = LoadSetting(ServerSettings.pasvmin);
  const int32_t high = LoadSetting(ServerSettings.pasvmax);
  if (low != 0 || high != 0) {
    options.ports.first = static_cast<uint16_t>(low != 0 ? low : kLowestPassivePort);
    options.ports.last = static_cast<uint16_t>(high != 0 ? high : 65535);
  }
  const std::u16string announced = CopyTextSetting(&ServerSettingsRecord::pasvaddr);
  platform::SocketAddress address;
  if (!announced.empty() &&
      platform::ParseAddress(platform::WideToUtf8(announced).c_str(), &address) &&
      address.family == AddressFamily::kIPv4) {
    options.announced = address.address;
  }
  return options;
}

// The client chose active mode: the next transfer connects to the data address, and a passive
// listener of an earlier PASV or EPSV is given up.
void EnterActiveMode(FtpSession* s, const platform::SocketAddress& to) {
  s->data_address = to;
  if (s->passive_socket != platform::INVALID_SOCKET) {
    platform::CloseSocket(s->passive_socket);
    s->passive_socket = platform::INVALID_SOCKET;
  }
  s->passive = 0;
}

}  // namespace

int HandlePort(FtpSession* s, const char* argument) {
  s->data_address = platform::SocketAddress();
  if (s->epsv_all) {
    SendReply(s, reply::kBadSequence, kEpsvAllRefusal);
    return 1;
  }
  if (IsIPv6Session(s)) {
    RefuseFamily(s);
    return 1;
  }
  PortArgument port;
  if (!ParsePortArgument(argument, &port)) {
    SendReply(s, reply::kArgumentError, kSyntaxError);
    return 1;
  }
  platform::SocketAddress to;
  std::memcpy(&to.address, port.address, 4);
  to.port = platform::HostToNetwork16(port.port);
  if (!IsClientAddress(s, to)) {
    SendReply(s, reply::kNoDataConnection, kIllegalClientIp);
    return 1;
  }
  EnterActiveMode(s, to);
  SendReply(s, reply::kCommandOk, "PORT command successful.");
  return 1;
}

int HandlePasv(FtpSession* s, const char*) {
  if (s->epsv_all) {
    SendReply(s, reply::kBadSequence, kEpsvAllRefusal);
  } else if (IsIPv6Session(s)) {
    RefuseFamily(s);
  } else if (OpenPassiveListener(s, s->reply_buffer, PassiveOptionsNow())) {
    SendReply(s, reply::kEnteringPassiveMode, s->reply_buffer);
  } else {
    SendReply(s, reply::kServiceNotAvailable, kFailedToCreateSocket);
  }
  return 1;
}

int HandleEprt(FtpSession* s, const char* argument) {
  s->data_address = platform::SocketAddress();
  if (s->epsv_all) {
    SendReply(s, reply::kBadSequence, kEpsvAllRefusal);
    return 1;
  }
  platform::SocketAddress to;
  switch (ParseEprtArgument(argument, &to)) {
    case EprtParse::kSyntax:
      SendReply(s, reply::kArgumentError, kSyntaxError);
      return 1;
    case EprtParse::kUnknownFamily:
      RefuseFamily(s);
      return 1;
    case EprtParse::kOk:
      break;
  }
  if (to.family != s->peer_address.family) {
    RefuseFamily(s);
    return 1;
  }
  // The unspecified address (lftp sends "::" over IPv6) names no other host: the data connection
  // goes to the client's own address.
  if (platform::IsUnspecified(to)) {
    const uint16_t port = to.port;
    to = s->peer_address;
    to.port = port;
  }
  if (!IsClientAddress(s, to)) {
    SendReply(s, reply::kNoDataConnection, kIllegalClientIp);
    return 1;
  }
  // A link-local client is reached through the interface its control connection came in on.
  to.scope = s->peer_address.scope;
  EnterActiveMode(s, to);
  SendReply(s, reply::kCommandOk, "EPRT command successful.");
  return 1;
}

int HandleEpsv(FtpSession* s, const char*) { return HandleEpsvArgument(s, ""); }

int HandleEpsvArgument(FtpSession* s, const char* argument) {
  if (platform::AsciiEqualsIgnoreCase(argument, "ALL")) {
    s->epsv_all = true;
    SendReply(s, reply::kCommandOk, "EPSV ALL ok.");
    return 1;
  }
  const char* own = IsIPv6Session(s) ? "2" : "1";
  if (argument[0] != 0 && std::strcmp(argument, own) != 0) {
    // A family number, but not the control connection's.
    if (std::strspn(argument, "0123456789") == std::strlen(argument)) {
      RefuseFamily(s);
    } else {
      SendReply(s, reply::kArgumentError, kSyntaxError);
    }
    return 1;
  }
  if (OpenExtendedPassiveListener(s, s->reply_buffer, PassiveOptionsNow())) {
    SendReply(s, reply::kEnteringExtendedPassiveMode, s->reply_buffer);
  } else {
    SendReply(s, reply::kServiceNotAvailable, kFailedToCreateSocket);
  }
  return 1;
}
