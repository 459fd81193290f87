#include "platform/password_hash.h"

#include <argon2.h>
#include <sodium.h>

#include <cstdint>
#include <cstring>

#include "platform/argon2_digest_text.h"
#include "platform/hash_memory_pool.h"

namespace platform {
namespace {

// Two passes over 19 MiB: the common minimum recommendation for Argon2id, about as costly per
// login as the yescrypt that system accounts use.
constexpr unsigned long long kPasses = 2;
constexpr size_t kMemoryBytes = 19u * 1024u * 1024u;

static_assert(kPasswordDigestBytes >= crypto_pwhash_STRBYTES);
static_assert(kMemoryBytes == kHashMemoryPoolBlockBytes, "checks of our digests reuse the pool");

bool Ready() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

// Argon2's work memory comes from the pool, so concurrent checks in this one process do not map,
// fault and unmap 19 MiB each time. libargon2 wipes the memory before handing it back.
int AllocateWorkMemory(uint8_t** memory, size_t bytes) {
  *memory = TakeHashMemory(bytes);
  return *memory != nullptr ? ARGON2_OK : ARGON2_MEMORY_ALLOCATION_ERROR;
}

void FreeWorkMemory(uint8_t* memory, size_t bytes) { GiveBackHashMemory(memory, bytes); }

}  // namespace

// Digests are made by libsodium; checks use libargon2, whose context lets us supply the memory.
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
  if (length > ARGON2_MAX_PWD_LENGTH) return false;
  Argon2DigestFields fields;
  if (!ParseArgon2Digest(digest, &fields)) return false;
  uint8_t computed[kArgon2MaxHashBytes];
  argon2_context context{};
  context.out = computed;
  context.outlen = static_cast<uint32_t>(fields.hash_bytes);
  // Not written: ARGON2_FLAG_CLEAR_PASSWORD is not set.
  context.pwd = reinterpret_cast<uint8_t*>(const_cast<char*>(password));
  context.pwdlen = static_cast<uint32_t>(length);
  context.salt = fields.salt;
  context.saltlen = static_cast<uint32_t>(fields.salt_bytes);
  context.t_cost = fields.passes;
  context.m_cost = fields.memory_kib;
  context.lanes = fields.lanes;
  context.threads = 1;  // lanes are filled in turn on this thread; sessions are the parallelism
  context.version = kArgon2Version;
  context.allocate_cbk = AllocateWorkMemory;
  context.free_cbk = FreeWorkMemory;
  context.flags = ARGON2_DEFAULT_FLAGS;
  const argon2_type type = fields.variant == Argon2Variant::kArgon2id ? Argon2_id : Argon2_i;
  // Compares in constant time.
  const int result = argon2_verify_ctx(&context, reinterpret_cast<const char*>(fields.hash), type);
  sodium_memzero(computed, sizeof(computed));
  return result == ARGON2_OK;
}

bool IsPasswordDigest(const char* text) {
  return std::strncmp(text, "$argon2id$", 10) == 0 || std::strncmp(text, "$argon2i$", 9) == 0;
}

}  // namespace platform
