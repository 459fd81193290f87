#include "platform/password_hash.h"

#include <sodium.h>

#include <cstring>

namespace platform {
namespace {

// Two passes over 19 MiB: the common minimum recommendation for Argon2id, about as costly per
// login as the yescrypt that system accounts use.
constexpr unsigned long long kPasses = 2;
constexpr size_t kMemoryBytes = 19u * 1024u * 1024u;

static_assert(kPasswordDigestBytes >= crypto_pwhash_STRBYTES);

bool Ready() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

}  // namespace

bool HashPassword(const char* password, size_t length, char* out) {
  out[0] = 0;
  if (!Ready()) return false;
  if (crypto_pwhash_str_alg(out, password, length, kPasses, kMemoryBytes,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    out[0] = 0;
    return false;
  }
  return true;
}

bool HashRandomPassword(char* out) {
  out[0] = 0;
  if (!Ready()) return false;
  unsigned char secret[32];
  randombytes_buf(secret, sizeof(secret));
  const bool ok = HashPassword(reinterpret_cast<const char*>(secret), sizeof(secret), out);
  sodium_memzero(secret, sizeof(secret));
  return ok;
}

bool VerifyPassword(const char* digest, const char* password, size_t length) {
  if (!Ready() || !IsPasswordDigest(digest)) return false;
  return crypto_pwhash_str_verify(digest, password, length) == 0;
}

bool IsPasswordDigest(const char* text) {
  return std::strncmp(text, "$argon2id$", 10) == 0 || std::strncmp(text, "$argon2i$", 9) == 0;
}

}  // namespace platform
