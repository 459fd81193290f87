#include "fileservice/data_protection.h"

#include <cstring>
#include <string>

#include "fileservice/transfer_abort.h"
#include "platform/tls_server.h"
#include "platform/wide_string.h"
#include "session/reply_codes.h"
#include "session/server_log.h"
#include "session/session.h"

namespace {

// The time a client has for its data connection's handshake, as for the connection itself.
constexpr int kHandshakeMs = 10 * 1000;

constexpr char kNotResumed[] =
    "Unable to build data connection: TLS session of data connection not resumed.";
constexpr char kHandshakeFailed[] = "Unable to build data connection: TLS handshake failed.";

}  // namespace

int NoDataConnectionCode(const char* failure) {
  return std::strcmp(failure, kProtectionRequired) == 0 ? reply::kProtectionRequired
                                                        : reply::kNoDataConnection;
}

bool ProtectDataConnection(FtpSession* session, platform::Channel* channel, const char** refusal) {
  if (!session->protect_data || session->control_tls == nullptr) return true;
  platform::TlsFailure failure = platform::TlsFailure::kNone;
  std::string detail;
  channel->tls =
      platform::TlsAcceptData(session->control_tls, channel->socket, session->tls_resume_required,
                              kHandshakeMs, TransferAbortEvent(), &failure, &detail);
  if (channel->tls != nullptr) return true;
  if (failure == platform::TlsFailure::kNotResumed) {
    LogSessionMessage(session,
                      u"data connection refused: it did not resume this connection's "
                      u"TLS session");
    *refusal = kNotResumed;
  } else {
    LogSessionMessage(session, u"data connection refused: its TLS handshake failed: %s",
                      platform::Utf8ToWide(detail));
    *refusal = kHandshakeFailed;
  }
  return false;
}

void EndDataProtection(platform::Channel* channel, bool close_notify) {
  platform::TlsEnd(channel->tls, close_notify);
  channel->tls = nullptr;
}
