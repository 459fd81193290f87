// The protection of data connections: with PROT P every data connection is TLS, the server its
// TLS server, after the 150 reply (clients start the handshake once they have read it). Where
// the control connection's own session must be resumed, a data connection that does not is
// closed before any byte of the transfer and answered 425.
//
// Thread contract: the session's own thread only.
#pragma once

#include "platform/channel.h"

struct FtpSession;

// The failure text of OpenDataConnection when a transfer in clear is refused (sent with 521).
inline constexpr char kProtectionRequired[] = "Data connections must be protected: send PROT P.";

// The reply code of a data connection that failed with the text `failure`: 521 for
// kProtectionRequired, else 500.
int NoDataConnectionCode(const char* failure);

// Puts TLS on the data connection `*channel` when the session chose PROT P. False when the
// handshake failed or did not resume the control connection's session (logged), with the text of
// the 425 reply in `*refusal`: the caller closes the socket and cleans up, then replies.
bool ProtectDataConnection(FtpSession* session, platform::Channel* channel, const char** refusal);

// Ends the TLS of a data connection (the socket stays): with `close_notify` the client is told
// first.
void EndDataProtection(platform::Channel* channel, bool close_notify);
