#include "platform/tls_client.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace platform {

class TlsClientContext {
 public:
  SSL_CTX* ctx = nullptr;
  ~TlsClientContext() { SSL_CTX_free(ctx); }
};

class TlsClientConnection {
 public:
  SSL* ssl = nullptr;
  ~TlsClientConnection() { SSL_free(ssl); }
};

namespace {

constexpr char kGroups[] = "X25519:P-256:X448:P-521:P-384";

std::string Errors(const char* what) {
  std::string text = what;
  while (const unsigned long e = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(e, buffer, sizeof(buffer));
    text += ": ";
    text += buffer;
  }
  return text;
}

}  // namespace

void TlsClientContextDeleter::operator()(TlsClientContext* context) const { delete context; }

void TlsClientConnectionDeleter::operator()(TlsClientConnection* connection) const {
  delete connection;
}

TlsClientContextPtr NewTlsClientContext(TlsClientVersion version, std::string* error) {
  TlsClientContextPtr context(new TlsClientContext);
  context->ctx = SSL_CTX_new(TLS_client_method());
  if (context->ctx == nullptr) {
    *error = Errors("SSL_CTX_new");
    return nullptr;
  }
  const int protocol = version == TlsClientVersion::kTls13 ? TLS1_3_VERSION : TLS1_2_VERSION;
  SSL_CTX_set_min_proto_version(context->ctx, protocol);
  SSL_CTX_set_max_proto_version(context->ctx, protocol);
  SSL_CTX_set_verify(context->ctx, SSL_VERIFY_NONE, nullptr);
  // OpenSSL's own order of key-exchange groups (X25519 first, the key share sent), whatever the
  // machine's configuration puts first: the handshakes of a stock client.
  if (SSL_CTX_set1_groups_list(context->ctx, kGroups) != 1) {
    *error = Errors("groups");
    return nullptr;
  }
  // The sessions are handed from connection to connection by the caller, not from a cache.
  SSL_CTX_set_session_cache_mode(context->ctx, SSL_SESS_CACHE_OFF);
  return context;
}

TlsClientConnectionPtr TlsClientConnect(TlsClientContext* context, int fd,
                                        const TlsClientConnection* resume, std::string* error) {
  TlsClientConnectionPtr c(new TlsClientConnection);
  c->ssl = SSL_new(context->ctx);
  if (c->ssl == nullptr || SSL_set_fd(c->ssl, fd) != 1) {
    *error = Errors("SSL_new");
    return nullptr;
  }
  if (resume != nullptr) {
    // A copy: OpenSSL marks a connection's session not resumable when the connection is freed
    // without a close_notify, which must not reach the control connection's own session.
    SSL_SESSION* session = SSL_get0_session(resume->ssl);
    SSL_SESSION* copy = session != nullptr ? SSL_SESSION_dup(session) : nullptr;
    if (copy != nullptr) SSL_set_session(c->ssl, copy);
    SSL_SESSION_free(copy);
  }
  ERR_clear_error();
  if (SSL_connect(c->ssl) != 1) {
    *error = Errors("TLS handshake");
    return nullptr;
  }
  return c;
}

bool TlsClientSendAll(TlsClientConnection* connection, const void* data, size_t size) {
  size_t written = 0;
  ERR_clear_error();
  const bool ok =
      size == 0 || (SSL_write_ex(connection->ssl, data, size, &written) == 1 && written == size);
  ERR_clear_error();
  return ok;
}

long TlsClientReceive(TlsClientConnection* connection, void* buffer, size_t size) {
  size_t got = 0;
  ERR_clear_error();
  if (SSL_read_ex(connection->ssl, buffer, size, &got) == 1) return static_cast<long>(got);
  const int e = SSL_get_error(connection->ssl, 0);
  const unsigned long reason = ERR_GET_REASON(ERR_peek_error());
  ERR_clear_error();
  if (e == SSL_ERROR_ZERO_RETURN) return 0;
  // Some servers end a data connection with a bare close after the last record.
  if (e == SSL_ERROR_SSL && reason == SSL_R_UNEXPECTED_EOF_WHILE_READING) return 0;
  return -1;
}

void TlsClientShutdown(TlsClientConnection* connection) {
  ERR_clear_error();
  SSL_shutdown(connection->ssl);
  ERR_clear_error();
}

bool TlsClientResumed(const TlsClientConnection* connection) {
  return SSL_session_reused(connection->ssl) == 1;
}

std::string TlsClientDescription(const TlsClientConnection* connection) {
  std::string text =
      std::string(SSL_get_version(connection->ssl)) + " " + SSL_get_cipher_name(connection->ssl);
  // The key exchange's group; none on a TLS 1.2 resumption.
  const int group = static_cast<int>(SSL_get_negotiated_group(connection->ssl));
  const char* name = group != 0 ? SSL_group_to_name(connection->ssl, group) : nullptr;
  if (name != nullptr) text += std::string(" ") + name;
  return text;
}

}  // namespace platform
