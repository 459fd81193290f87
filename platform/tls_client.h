// FTP over TLS, the client side, for the benchmark's client: a client context (TLS 1.2 or 1.3 only,
// OpenSSL's default suites and groups in its default order, as curl offers them; no certificate
// check, as the servers it meets on loopback show self-signed pairs), connections over connected
// blocking sockets, and a data connection that resumes its control connection's session as FTP
// servers require.
//
// Thread contract: a context is shared by any threads; a connection belongs to one thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace platform {

class TlsClientContext;
class TlsClientConnection;

struct TlsClientContextDeleter {
  void operator()(TlsClientContext* context) const;
};
struct TlsClientConnectionDeleter {
  void operator()(TlsClientConnection* connection) const;
};
using TlsClientContextPtr = std::unique_ptr<TlsClientContext, TlsClientContextDeleter>;
// Freeing a connection sends nothing: end it with TlsClientShutdown first for a close_notify.
using TlsClientConnectionPtr = std::unique_ptr<TlsClientConnection, TlsClientConnectionDeleter>;

enum class TlsClientVersion { kTls12, kTls13 };
// A context that speaks only `version`; null with the reason in `*error`.
TlsClientContextPtr NewTlsClientContext(TlsClientVersion version, std::string* error);

// The client handshake on the connected socket `fd` (which stays the caller's), offering the
// session of `resume` when given (a control connection whose replies have been read since its
// handshake, so that a TLS 1.3 server's tickets have arrived). Null with the reason in `*error`.
TlsClientConnectionPtr TlsClientConnect(TlsClientContext* context, int fd,
                                        const TlsClientConnection* resume, std::string* error);

// Sends all of `data`; false when the connection failed.
bool TlsClientSendAll(TlsClientConnection* connection, const void* data, size_t size);
// Receives at most `size` bytes: the count, 0 at the peer's end (close_notify or a bare close), -1
// on an error.
long TlsClientReceive(TlsClientConnection* connection, void* buffer, size_t size);
// Sends close_notify.
void TlsClientShutdown(TlsClientConnection* connection);

bool TlsClientResumed(const TlsClientConnection* connection);
// "TLSv1.3 TLS_AES_128_GCM_SHA256 x25519" (protocol, cipher, key-exchange group).
std::string TlsClientDescription(const TlsClientConnection* connection);

}  // namespace platform
