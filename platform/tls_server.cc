#include "platform/tls_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>

#include "platform/interrupted_calls.h"
#include "platform/threads.h"
#include "platform/tls_fingerprint.h"

namespace platform {

namespace {

constexpr size_t kBindingBytes = 16;
constexpr size_t kRecordBytes = 16 * 1024;  // the most a TLS record carries
// A file's bytes pass through this much of the buffer per SSL_write: thirty-two full records
// (measured: a quarter less processor time per byte than 64 KiB, a sixth less than 256 KiB).
constexpr size_t kFileBufferBytes = 512 * 1024;
// The records of one SSL_write of the file's buffer, each with its header and tag, gathered
// into one write to the socket.
constexpr int kRecordRunBytes = kFileBufferBytes + 32 * 64;
constexpr long kDefaultLifetimeSeconds = 24 * 60 * 60;

// TLS 1.3: AES-128-GCM first (the fastest with AES instructions), ChaCha20-Poly1305 for
// processors without them. TLS 1.2: the same with forward secrecy, for ECDSA and RSA keys.
constexpr char kSuites13[] =
    "TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_256_GCM_SHA384";
constexpr char kCiphers12[] =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384";
constexpr unsigned char kSessionContext[] = "vorsend";

std::mutex g_lock;
SSL_CTX* g_context = nullptr;  // guarded by g_lock
std::string g_fingerprint;     // guarded by g_lock
std::atomic<TlsSendPath> g_send_path{TlsSendPath::kReusedBuffer};

// The place of a connection's record in its SSL object.
int ConnectionIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

std::string OpenSslErrors() {
  std::string text;
  while (const unsigned long e = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(e, buffer, sizeof(buffer));
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text.empty() ? "no detail" : text;
}

}  // namespace

class TlsConnection {
 public:
  SSL* ssl = nullptr;
  SOCKET socket = INVALID_SOCKET;
  TlsConnection* control = nullptr;  // a data connection's control connection
  unsigned char binding[kBindingBytes] = {};
  time_t ticket_time = 0;  // when the last ticket was made (control connections)
  bool peer_closed_cleanly = false;
  bool failed = false;                  // a send or receive failed: no close_notify can follow
  bool kernel_send = false;             // SSL_sendfile serves this data connection
  bool corked = false;                  // a download's records wait for full segments
  bool coalescing = false;              // a buffer gathers the records of each SSL_write
  std::unique_ptr<char[]> file_buffer;  // control connections: the transfers' buffer

  ~TlsConnection() { SSL_free(ssl); }
};

namespace {

TlsConnection* ConnectionOf(SSL* ssl) {
  return static_cast<TlsConnection*>(SSL_get_ex_data(ssl, ConnectionIndex()));
}

// A ticket of a control connection carries its binding value.
int GenerateTicket(SSL* ssl, void*) {
  TlsConnection* c = ConnectionOf(ssl);
  if (c == nullptr || c->control != nullptr) return 1;
  SSL_SESSION_set1_ticket_appdata(SSL_get0_session(ssl), c->binding, kBindingBytes);
  c->ticket_time = std::time(nullptr);
  return 1;
}

SSL_TICKET_RETURN DecryptTicket(SSL*, SSL_SESSION*, const unsigned char*, size_t,
                                SSL_TICKET_STATUS status, void*) {
  switch (status) {
    case SSL_TICKET_SUCCESS:
      return SSL_TICKET_RETURN_USE;
    case SSL_TICKET_SUCCESS_RENEW:
      return SSL_TICKET_RETURN_USE_RENEW;
    case SSL_TICKET_EMPTY:
    case SSL_TICKET_NO_DECRYPT:
      return SSL_TICKET_RETURN_IGNORE_RENEW;
    default:
      return SSL_TICKET_RETURN_ABORT;
  }
}

SSL_CTX* MakeContext(const std::string& cert_path, const std::string& key_path,
                     std::string* error) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr) {
    *error = "cannot make a TLS context: " + OpenSslErrors();
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION);
  SSL_CTX_set_security_level(ctx, 2);
  SSL_CTX_set_options(
      ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_COMPRESSION);
  SSL_CTX_set_ciphersuites(ctx, kSuites13);
  SSL_CTX_set_cipher_list(ctx, kCiphers12);
  SSL_CTX_set_session_id_context(ctx, kSessionContext, sizeof(kSessionContext) - 1);
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_SERVER);
  // OpenSSL's 300 seconds would end the resumption of every session older than five minutes.
  SSL_CTX_set_timeout(ctx, TlsSessionLifetime());
  SSL_CTX_set_session_ticket_cb(ctx, GenerateTicket, DecryptTicket, nullptr);
  if (SSL_CTX_use_certificate_chain_file(ctx, cert_path.c_str()) != 1) {
    *error = cert_path + ": cannot be read as a PEM certificate chain: " + OpenSslErrors();
  } else if (SSL_CTX_use_PrivateKey_file(ctx, key_path.c_str(), SSL_FILETYPE_PEM) != 1) {
    if (ERR_GET_REASON(ERR_peek_last_error()) == X509_R_KEY_VALUES_MISMATCH) {
      ERR_clear_error();
      *error = key_path + " is not the key of " + cert_path;
    } else {
      *error = key_path + ": cannot be read as a PEM private key: " + OpenSslErrors();
    }
  } else if (SSL_CTX_check_private_key(ctx) != 1) {
    *error = key_path + " is not the key of " + cert_path;
  } else {
    return ctx;
  }
  SSL_CTX_free(ctx);
  return nullptr;
}

// Runs the server handshake on a non-blocking socket, waiting for each step within the time
// left. The socket is blocking again afterwards.
bool Handshake(SSL* ssl, SOCKET s, int timeout_ms, const ManualResetEvent* wake,
               TlsFailure* failure) {
  const int flags = fcntl(s, F_GETFL);
  fcntl(s, F_SETFL, flags | O_NONBLOCK);
  const uint64_t deadline = GetTickCount64() + static_cast<uint64_t>(timeout_ms);
  bool done = false;
  *failure = TlsFailure::kNone;
  while (*failure == TlsFailure::kNone) {
    ERR_clear_error();
    const int r = SSL_accept(ssl);
    if (r == 1) {
      done = true;
      break;
    }
    const int e = SSL_get_error(ssl, r);
    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
      *failure = TlsFailure::kFailed;
      break;
    }
    const uint64_t now = GetTickCount64();
    if (now >= deadline) {
      *failure = TlsFailure::kTimedOut;
      break;
    }
    const int left = static_cast<int>(deadline - now);
    const WaitResult w =
        e == SSL_ERROR_WANT_READ ? WaitReadable(s, left, wake) : WaitWritable(s, left, wake);
    if (w == WaitResult::kTimeout) *failure = TlsFailure::kTimedOut;
    if (w == WaitResult::kWoken) *failure = TlsFailure::kWoken;
  }
  fcntl(s, F_SETFL, flags);
  return done;
}

TlsConnection* NewConnection(SSL_CTX* ctx, SOCKET s) {
  auto c = std::make_unique<TlsConnection>();
  c->ssl = SSL_new(ctx);
  if (c->ssl == nullptr || SSL_set_fd(c->ssl, s) != 1) return nullptr;
  c->socket = s;
  SSL_set_ex_data(c->ssl, ConnectionIndex(), c.get());
  return c.release();
}

bool SetCork(SOCKET s, bool on) {
  const int value = on ? 1 : 0;
  return setsockopt(s, IPPROTO_TCP, TCP_CORK, &value, sizeof(value)) == 0;
}

// Whether the data connection resumed the session of its own control connection: a resumed
// session whose binding value is the control connection's.
bool ResumedOwnSession(const TlsConnection* data) {
  if (!SSL_session_reused(data->ssl)) return false;
  void* value = nullptr;
  size_t length = 0;
  if (SSL_SESSION_get0_ticket_appdata(SSL_get0_session(data->ssl), &value, &length) != 1) {
    return false;
  }
  return length == kBindingBytes &&
         CRYPTO_memcmp(value, data->control->binding, kBindingBytes) == 0;
}

}  // namespace

bool LoadTlsServer(const std::string& cert_path, const std::string& key_path, std::string* error) {
  SSL_CTX* ctx = MakeContext(cert_path, key_path, error);
  if (ctx == nullptr) return false;
  std::string fingerprint = CertificateFingerprint(SSL_CTX_get0_certificate(ctx));
  std::lock_guard<std::mutex> lock(g_lock);
  // The connections made with the old context hold their own reference to it.
  SSL_CTX_free(g_context);
  g_context = ctx;
  g_fingerprint = std::move(fingerprint);
  return true;
}

void UnloadTlsServer() {
  std::lock_guard<std::mutex> lock(g_lock);
  SSL_CTX_free(g_context);
  g_context = nullptr;
  g_fingerprint.clear();
}

bool TlsServerLoaded() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_context != nullptr;
}

std::string TlsServerFingerprint() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_fingerprint;
}

bool KernelTlsOffered() {
  std::ifstream ulps("/proc/sys/net/ipv4/tcp_available_ulp");
  std::string name;
  while (ulps >> name) {
    if (name == "tls") return true;
  }
  return false;
}

TlsSendPath ChooseTlsSendPath(bool kernel_offers_tls) {
#ifdef OPENSSL_NO_KTLS
  (void)kernel_offers_tls;
  return TlsSendPath::kReusedBuffer;
#else
  return kernel_offers_tls ? TlsSendPath::kKernelSendfile : TlsSendPath::kReusedBuffer;
#endif
}

void SetTlsSendPath(TlsSendPath path) { g_send_path.store(path); }

TlsSendPath CurrentTlsSendPath() { return g_send_path.load(); }

long TlsSessionLifetime() {
  static const long seconds = [] {
    const char* text = std::getenv("VORSEND_TLS_SESSION_SECONDS");
    const long value = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return value > 0 ? value : kDefaultLifetimeSeconds;
  }();
  return seconds;
}

TlsConnection* TlsAcceptControl(SOCKET s, int timeout_ms, const ManualResetEvent* wake,
                                TlsFailure* failure, std::string* detail) {
  SSL_CTX* ctx = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    ctx = g_context;
    if (ctx != nullptr) SSL_CTX_up_ref(ctx);
  }
  if (ctx == nullptr) {
    *failure = TlsFailure::kFailed;
    *detail = "no certificate loaded";
    return nullptr;
  }
  std::unique_ptr<TlsConnection> c(NewConnection(ctx, s));
  SSL_CTX_free(ctx);  // the connection holds it now
  if (c == nullptr || RAND_bytes(c->binding, kBindingBytes) != 1) {
    *failure = TlsFailure::kFailed;
    *detail = OpenSslErrors();
    return nullptr;
  }
  // A control connection's record may hold no data (a ticket, a key update): the receive says
  // so instead of blocking for the next record, and the session goes back to its wait.
  SSL_clear_mode(c->ssl, SSL_MODE_AUTO_RETRY);
  if (!Handshake(c->ssl, s, timeout_ms, wake, failure)) {
    *detail = OpenSslErrors();
    return nullptr;
  }
  // A TLS 1.2 client that takes no ticket resumes from the cache, where this session is.
  SSL_SESSION_set1_ticket_appdata(SSL_get0_session(c->ssl), c->binding, kBindingBytes);
  if (c->ticket_time == 0) c->ticket_time = std::time(nullptr);
  return c.release();
}

TlsConnection* TlsAcceptData(TlsConnection* control, SOCKET s, bool own_session_only,
                             int timeout_ms, const ManualResetEvent* wake, TlsFailure* failure,
                             std::string* detail) {
  std::unique_ptr<TlsConnection> c(NewConnection(SSL_get_SSL_CTX(control->ssl), s));
  if (c == nullptr) {
    *failure = TlsFailure::kFailed;
    return nullptr;
  }
  c->control = control;
  // A data connection gets no tickets: unread ones on an upload's connection made clients reset
  // it, and the control connection's serve every transfer.
  SSL_set_num_tickets(c->ssl, 0);
  // OpenSSL hands the keys to the kernel when the handshake ends, if the kernel takes them.
  const bool kernel = g_send_path.load() == TlsSendPath::kKernelSendfile;
  if (kernel) SSL_set_options(c->ssl, SSL_OP_ENABLE_KTLS);
  if (!Handshake(c->ssl, s, timeout_ms, wake, failure)) {
    *detail = OpenSslErrors();
    return nullptr;
  }
  c->kernel_send = kernel && BIO_get_ktls_send(SSL_get_wbio(c->ssl));
  if (own_session_only && !ResumedOwnSession(c.get())) {
    // The handshake is complete: the client is told the connection ends before it is closed.
    *failure = TlsFailure::kNotResumed;
    SSL_shutdown(c->ssl);
    ERR_clear_error();
    return nullptr;
  }
  return c.release();
}

void TlsEnd(TlsConnection* connection, bool close_notify) {
  if (connection == nullptr) return;
  if (close_notify && !connection->failed) {
    ERR_clear_error();
    SSL_shutdown(connection->ssl);
  }
  // What the cork held goes out now, the close_notify with the last record.
  if (connection->corked) SetCork(connection->socket, false);
  ERR_clear_error();
  delete connection;
}

std::string TlsDescription(const TlsConnection* connection) {
  std::string text = SSL_get_version(connection->ssl);
  if (text.rfind("TLSv", 0) == 0) text = "TLS " + text.substr(4);
  text += ", ";
  text += SSL_get_cipher_name(connection->ssl);
  if (SSL_session_reused(connection->ssl)) text += ", resumed";
  return text;
}

bool TlsPeerClosedCleanly(const TlsConnection* connection) {
  return connection->peer_closed_cleanly;
}

void TlsKeepResumable(TlsConnection* control) {
  if (SSL_version(control->ssl) != TLS1_3_VERSION) return;
  if (std::time(nullptr) - control->ticket_time < TlsSessionLifetime() / 2) return;
  // The ticket goes out now, ahead of the reply the client waits for.
  if (SSL_new_session_ticket(control->ssl) == 1) SSL_do_handshake(control->ssl);
  ERR_clear_error();
}

size_t TlsSendAll(TlsConnection* connection, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size && !connection->failed) {
    size_t written = 0;
    ERR_clear_error();
    if (SSL_write_ex(connection->ssl, p + done, size - done, &written) != 1) {
      // On a blocking socket a wish to retry is the stall timeout: the peer reads nothing.
      connection->failed = true;
      break;
    }
    done += written;
  }
  if (connection->coalescing && !connection->failed &&
      BIO_flush(SSL_get_wbio(connection->ssl)) != 1) {
    connection->failed = true;
    done = 0;
  }
  ERR_clear_error();
  return done;
}

long TlsReceive(TlsConnection* connection, void* buffer, size_t size) {
  if (connection->failed) return -1;
  size_t got = 0;
  ERR_clear_error();
  if (SSL_read_ex(connection->ssl, buffer, size, &got) == 1) return static_cast<long>(got);
  const int e = SSL_get_error(connection->ssl, 0);
  const unsigned long reason = ERR_GET_REASON(ERR_peek_error());
  ERR_clear_error();
  if (e == SSL_ERROR_ZERO_RETURN) {
    connection->peer_closed_cleanly = true;
    return 0;
  }
  if (e == SSL_ERROR_WANT_READ && connection->control == nullptr) return kTlsNothingYet;
  connection->failed = true;
  // A bare TCP close ends the data as a close_notify would, but nothing can be sent back.
  if (e == SSL_ERROR_SSL && reason == SSL_R_UNEXPECTED_EOF_WHILE_READING) return 0;
  return -1;
}

bool TlsHasPending(const TlsConnection* connection) {
  return SSL_has_pending(connection->ssl) == 1;
}

bool TlsSendsThroughKernel(const TlsConnection* connection) { return connection->kernel_send; }

namespace {

// A download sends a record of 16 KiB per write to the socket, and a write costs more than
// encrypting a record: a buffer between the connection and its socket gathers the records of one
// SSL_write into one write (TlsSendAll flushes it). Not where the kernel encrypts, which must see
// each record's writes itself.
bool CoalesceRecords(TlsConnection* connection) {
  BIO* socket_bio = SSL_get_wbio(connection->ssl);
  if (socket_bio == nullptr || BIO_get_ktls_send(socket_bio)) return false;
  BIO* buffer = BIO_new(BIO_f_buffer());
  if (buffer == nullptr || BIO_set_write_buffer_size(buffer, kRecordRunBytes) != 1 ||
      BIO_up_ref(socket_bio) != 1) {
    BIO_free(buffer);
    ERR_clear_error();
    return false;
  }
  // The connection keeps reading from the socket's BIO and writes through the buffer to it; it
  // gives up its own reference to the socket's BIO as its write side, the chain holds one.
  BIO_push(buffer, socket_bio);
  SSL_set0_wbio(connection->ssl, buffer);
  return true;
}

// The kernel reads the file from `file`'s position and encrypts it on its way to the socket:
// the bytes sent (the position moved past them), 0 at the end of the file, or kTlsNothingYet
// when SSL_sendfile failed and the buffer is to take over (a file the kernel cannot splice; a
// broken connection fails there too, and says so).
long KernelSendFromFile(TlsConnection* connection, int file, size_t count) {
  const off_t position = lseek(file, 0, SEEK_CUR);
  if (position < 0) return kTlsNothingYet;
  ERR_clear_error();
  const ossl_ssize_t n = SSL_sendfile(connection->ssl, file, position, count, 0);
  ERR_clear_error();
  if (n < 0) return kTlsNothingYet;
  if (n > 0 && lseek(file, position + n, SEEK_SET) < 0) return -1;
  return static_cast<long>(n);
}

}  // namespace

long TlsSendFromFile(TlsConnection* connection, int file, size_t count) {
  if (connection->failed) return -1;
  if (connection->kernel_send) {
    const long n = KernelSendFromFile(connection, file, count);
    if (n != kTlsNothingYet) return n;
    // The rest of this transfer goes through the buffer (SSL_write, still the kernel's cipher).
    connection->kernel_send = false;
  }
  TlsConnection* owner = connection->control != nullptr ? connection->control : connection;
  if (!owner->file_buffer) owner->file_buffer = std::make_unique<char[]>(kFileBufferBytes);
  char* buffer = owner->file_buffer.get();
  const size_t want = count < kFileBufferBytes ? count : kFileBufferBytes;
  const ssize_t n = internal::RetryInterrupted([&] { return read(file, buffer, want); });
  if (n <= 0) return n < 0 ? -1 : 0;
  if (connection->control != nullptr) {
    // Corked, the kernel sends the records in full segments and wakes the peer once per segment
    // instead of once per record; the last one leaves with the close_notify.
    if (!connection->corked) connection->corked = SetCork(connection->socket, true);
    if (!connection->coalescing && static_cast<size_t>(n) > kRecordBytes) {
      connection->coalescing = CoalesceRecords(connection);
    }
  }
  return TlsSendAll(connection, buffer, static_cast<size_t>(n)) == static_cast<size_t>(n) ? n : -1;
}

}  // namespace platform
