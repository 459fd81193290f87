#include "server/tls_commands.h"

#include <cstring>
#include <string>

#include "platform/ascii_text.h"
#include "platform/threads.h"
#include "platform/tls_server.h"
#include "platform/wide_string.h"
#include "server/login_limits.h"
#include "server/refusals.h"
#include "server/session_table.h"
#include "server/settings.h"
#include "session/replies.h"
#include "session/reply_codes.h"
#include "session/server_log.h"
#include "session/session.h"

namespace {

constexpr int32_t kTlsRequired = 2;

bool IsTlsMechanism(const char* mechanism) {
  return platform::AsciiEqualsIgnoreCase(mechanism, "TLS") ||
         platform::AsciiEqualsIgnoreCase(mechanism, "SSL") ||
         platform::AsciiEqualsIgnoreCase(mechanism, "TLS-C");
}

// The time a client has for the handshake: what is left of its login window before it logs in
// (a stalled handshake must not outlast it), the whole window after.
int HandshakeTimeMs(const FtpSession* session) {
  if (session->logged_in_once) return static_cast<int>(kLoginWindowMs);
  const uint32_t spent = platform::GetTickCount() - session->greeted_at;
  return spent >= kLoginWindowMs ? 0 : static_cast<int>(kLoginWindowMs - spent);
}

// Bytes held after the AUTH line were sent in clear before the handshake: whatever they are, a
// command to run after it must not be taken from them.
bool BytesFollowLine(const FtpSession* session) {
  const size_t line = std::strlen(session->receive_buffer);
  size_t end = line + 1;
  const size_t held = static_cast<size_t>(session->receive_count);
  if (end < held && session->receive_buffer[line + 1] == '\n') ++end;
  return held > end;
}

}  // namespace

bool TlsOffered() { return LoadSetting(ServerSettings.tls) != 0 && platform::TlsServerLoaded(); }

int HandleAuth(FtpSession* session, const char* argument) {
  if (!TlsOffered()) return ReplyUnrecognizedCommand(session);
  if (session->control_tls != nullptr) {
    SendReply(session, reply::kBadSequence, "Already using TLS.");
    return 1;
  }
  if (!IsTlsMechanism(argument)) {
    SendReply(session, reply::kParameterNotImplemented, "AUTH mechanism not supported.");
    return 1;
  }
  if (BytesFollowLine(session)) {
    LogSessionMessage(session, u"connection closed: commands followed AUTH before its reply");
    return 0;
  }
  SendReply(session, reply::kSecurityExchangeDone, "AUTH TLS successful");
  platform::TlsFailure failure = platform::TlsFailure::kNone;
  std::string detail;
  session->control_tls = platform::TlsAcceptControl(
      session->control_socket, HandshakeTimeMs(session), ServerStopEvent, &failure, &detail);
  if (session->control_tls == nullptr) {
    if (failure == platform::TlsFailure::kTimedOut) {
      LogSessionMessage(session, u"connection timeout");
    } else if (failure != platform::TlsFailure::kWoken) {
      LogSessionMessage(session, u"TLS handshake failed: %s", platform::Utf8ToWide(detail));
    }
    return 0;
  }
  // What was received in clear is done with.
  session->receive_count = 0;
  session->lf_pending = false;
  session->receive_buffer[0] = 0;
  LogSessionMessage(session, u"TLS: %s",
                    platform::Utf8ToWide(platform::TlsDescription(session->control_tls)));
  return 1;
}

int HandlePbsz(FtpSession* session, const char* argument) {
  if (!TlsOffered()) return ReplyUnrecognizedCommand(session);
  if (session->control_tls == nullptr) {
    SendReply(session, reply::kBadSequence, "PBSZ needs AUTH TLS first.");
    return 1;
  }
  const bool number =
      argument[0] != 0 && std::strspn(argument, "0123456789") == std::strlen(argument);
  if (!number) {
    SendReply(session, reply::kArgumentError, "PBSZ takes a number.");
    return 1;
  }
  session->protection_buffer_set = true;
  SendReply(session, reply::kCommandOk, "PBSZ=0");
  return 1;
}

int HandleProt(FtpSession* session, const char* argument) {
  if (!TlsOffered()) return ReplyUnrecognizedCommand(session);
  if (session->control_tls == nullptr) {
    SendReply(session, reply::kBadSequence, "PROT needs AUTH TLS first.");
    return 1;
  }
  if (!session->protection_buffer_set) {
    SendReply(session, reply::kBadSequence, "PROT needs PBSZ first.");
    return 1;
  }
  if (platform::AsciiEqualsIgnoreCase(argument, "P")) {
    session->protect_data = true;
    SendReply(session, reply::kCommandOk, "Protection level set to Private.");
  } else if (platform::AsciiEqualsIgnoreCase(argument, "C")) {
    session->protect_data = false;
    SendReply(session, reply::kCommandOk, "Protection level set to Clear.");
  } else if (platform::AsciiEqualsIgnoreCase(argument, "S") ||
             platform::AsciiEqualsIgnoreCase(argument, "E")) {
    SendReply(session, reply::kProtectionNotSupported, "Protection level not supported.");
  } else {
    SendReply(session, reply::kParameterNotImplemented, "Unknown protection level.");
  }
  return 1;
}

int HandleCcc(FtpSession* session, const char*) {
  if (!TlsOffered()) return ReplyUnrecognizedCommand(session);
  SendReply(session, reply::kRequestDenied, "The control connection stays protected.");
  return 1;
}

void PrepareTlsForCommand(FtpSession* session) {
  session->clear_data_refused = LoadSetting(ServerSettings.tls) == kTlsRequired;
  session->tls_resume_required = LoadSetting(ServerSettings.tlsreuse) != 0;
  if (session->control_tls != nullptr) platform::TlsKeepResumable(session->control_tls);
}

bool RefuseLoginInClear(FtpSession* session) {
  if (LoadSetting(ServerSettings.tls) != kTlsRequired || session->control_tls != nullptr) {
    return false;
  }
  SendReply(session, reply::kNotLoggedIn, "Log in over TLS only: send AUTH TLS first.");
  return true;
}
