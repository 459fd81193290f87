// FTP over TLS, the server side, on OpenSSL: one server context (the certificate chain, its key
// and the protocol settings: TLS 1.2 and 1.3, no renegotiation, security level 2, AES-128-GCM
// first) serves every connection; a control connection's TLS, and the data connections bound to it.
//
// The binding: every control connection gets a random value of its own, which goes into each
// session ticket it is given and into its cached session. A data connection that must resume its
// own control connection's session is accepted only when it resumed a session carrying that
// value: a new session, or one of another control connection (the one context serves every
// client, so "some session was resumed" proves nothing), is refused.
//
// Thread contract: LoadTlsServer and UnloadTlsServer are called by one controlling thread; the
// rest is safe from any thread. A connection is used by one thread at a time (its session's);
// a data connection is ended before its control connection.
#pragma once

#include <cstddef>
#include <string>

#include "platform/sockets.h"

namespace platform {

class ManualResetEvent;
class TlsConnection;

// Loads the PEM chain `cert_path` and its key `key_path` into a new server context, which the
// control connections that start from now on use (one that runs keeps its own). False with the
// reason in `*error`: the running context stays.
bool LoadTlsServer(const std::string& cert_path, const std::string& key_path, std::string* error);
// No context: no new control connection gets TLS.
void UnloadTlsServer();
bool TlsServerLoaded();
// The loaded certificate's SHA-256 fingerprint, "AB:CD:..." as openssl x509 -fingerprint writes
// it; empty when none is loaded.
std::string TlsServerFingerprint();

// Whether the kernel offers kernel TLS (the "tls" upper-layer protocol of TCP), read at run time.
bool KernelTlsOffered();

// How a protected download leaves: through kernel TLS, where SSL_sendfile hands the file's pages
// to the socket and the kernel encrypts them (no copy through user space), or SSL_write from a
// buffer that every transfer of a control connection reuses.
enum class TlsSendPath { kReusedBuffer, kKernelSendfile };
// The path for a kernel that offers kernel TLS or not (KernelTlsOffered()): kernel TLS when it
// does and this OpenSSL can drive it.
TlsSendPath ChooseTlsSendPath(bool kernel_offers_tls);
// The path the data connections that start from now on try (the reused buffer until set). A data
// connection whose kernel does not take the keys, or whose SSL_sendfile fails, uses the buffer.
void SetTlsSendPath(TlsSendPath path);
TlsSendPath CurrentTlsSendPath();

// Seconds a session stays resumable; a control connection is given a fresh ticket before a
// transfer once half of it has passed. The environment variable VORSEND_TLS_SESSION_SECONDS
// shortens it for tests.
long TlsSessionLifetime();

enum class TlsFailure {
  kNone,
  kTimedOut,    // the handshake did not end in time
  kWoken,       // the wake event was signalled
  kFailed,      // a protocol error or the connection broke
  kNotResumed,  // the data connection did not resume its control connection's session
};

// The server handshake on the control connection `s`, within `timeout_ms` or until `wake`. The
// connection, or null with the reason in `*failure` and `*detail` (OpenSSL's text).
TlsConnection* TlsAcceptControl(SOCKET s, int timeout_ms, const ManualResetEvent* wake,
                                TlsFailure* failure, std::string* detail);
// The server handshake on the data connection `s` of `control`, with its context. With
// `own_session_only` only a resumption of `control`'s own session is accepted. Null with the
// reason in `*failure` (and OpenSSL's text in `*detail`) when refused.
TlsConnection* TlsAcceptData(TlsConnection* control, SOCKET s, bool own_session_only,
                             int timeout_ms, const ManualResetEvent* wake, TlsFailure* failure,
                             std::string* detail);

// Ends the TLS of a connection and frees it; the socket stays open. With `close_notify` the
// peer is told first (a download's end, the answer to an upload's close_notify).
void TlsEnd(TlsConnection* connection, bool close_notify);

// "TLS 1.3, TLS_AES_128_GCM_SHA256" (", resumed" for a resumed session).
std::string TlsDescription(const TlsConnection* connection);
// Whether the last receive that gave 0 saw the peer's close_notify (else a bare TCP close).
bool TlsPeerClosedCleanly(const TlsConnection* connection);
// Before a transfer: a fresh ticket for a control connection whose last one has lived half its
// lifetime, so that its data connections can always resume it.
void TlsKeepResumable(TlsConnection* control);

// Sends all of `data`; the bytes sent (fewer when the connection failed).
size_t TlsSendAll(TlsConnection* connection, const void* data, size_t size);
// Receives at most `size` bytes: the count, 0 at the peer's end (close_notify or a bare close),
// -1 on an error, kTlsNothingYet when a control connection's record held no data.
constexpr long kTlsNothingYet = -2;
long TlsReceive(TlsConnection* connection, void* buffer, size_t size);
// Whether received bytes are waiting inside the TLS layer (the socket may show nothing).
bool TlsHasPending(const TlsConnection* connection);
// Whether the connection's sends are encrypted by the kernel (it took the connection's keys).
bool TlsSendsThroughKernel(const TlsConnection* connection);
// Sends up to `count` bytes of an open file from its position, which moves past them: by
// SSL_sendfile where the kernel encrypts, else through a buffer of the control connection's that
// every transfer reuses (on a data connection the records of one buffer leave in one write to
// the corked socket). The bytes sent, 0 at the end of the file, -1 on failure.
long TlsSendFromFile(TlsConnection* connection, int file, size_t count);

}  // namespace platform
