#include "platform/password_hash.h"

#include <argon2.h>
#include <sys/random.h>

#include <cstdint>
#include <cstring>
#include <thread>

#include "platform/argon2_digest_text.h"
#include "platform/hash_memory_pool.h"
#include "platform/interrupted_calls.h"
#include "platform/threads.h"

namespace platform {
namespace {

// Two passes over 19 MiB with one lane: the common minimum recommendation for Argon2id, about as
// costly per login as the yescrypt that system accounts use. A 16-byte salt and a 32-byte hash.
constexpr uint32_t kPasses = 2;
constexpr uint32_t kMemoryKiB = 19u * 1024u;
constexpr uint32_t kLanes = 1;
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;

static_assert(size_t{kMemoryKiB} * 1024u == kHashMemoryPoolBlockBytes,
              "checks of our digests reuse the pool");

// Never destroyed: a check on another thread may still hold a turn while the process exits.
CountingSemaphore& DigestTurns() {
  static CountingSemaphore* const turns = new CountingSemaphore(ConcurrentDigestLimit());
  return *turns;
}

// Fills `out` from the kernel's random source.
bool RandomBytes(void* out, size_t size) {
  uint8_t* p = static_cast<uint8_t*>(out);
  size_t done = 0;
  while (done < size) {
    const ssize_t n =
        internal::RetryInterrupted([&] { return getrandom(p + done, size - done, 0); });
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Argon2's work memory comes from the pool, so concurrent checks in this one process do not map,
// fault and unmap 19 MiB each time. libargon2 wipes the memory before handing it back.
// libsodium's vector code computes the same digest in about half the time, but it takes no
// allocator: each check maps its 19 MiB pre-faulted in small pages and unmaps it again, under the
// process's address-space lock, so concurrent checks in one process run nearly one at a time
// (about 70 a second on 8 cores here, against about 150 with libargon2 and the pool).
int AllocateWorkMemory(uint8_t** memory, size_t bytes) {
  *memory = TakeHashMemory(bytes);
  return *memory != nullptr ? ARGON2_OK : ARGON2_MEMORY_ALLOCATION_ERROR;
}

void FreeWorkMemory(uint8_t* memory, size_t bytes) { GiveBackHashMemory(memory, bytes); }

}  // namespace

unsigned ConcurrentDigestLimit() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

namespace {

// The start of the salt of a locked account's digest. The secret behind it is random and
// unknown all the same; the mark only tells that no password was ever chosen. A chosen password's
// random salt starts so once in 2^64.
constexpr uint8_t kLockedSaltMark[8] = {'v', 's', 'l', 'o', 'c', 'k', 'e', 'd'};

bool HashWithSalt(const char* password, size_t length, const uint8_t (&salt)[kSaltBytes],
                  char* out) {
  SemaphoreTurn turn(DigestTurns());
  if (argon2id_hash_encoded(kPasses, kMemoryKiB, kLanes, password, length, salt, sizeof(salt),
                            kHashBytes, out, kPasswordDigestBytes) != ARGON2_OK) {
    out[0] = 0;
    return false;
  }
  return true;
}

}  // namespace

bool HashPassword(const char* password, size_t length, char* out) {
  out[0] = 0;
  if (length > ARGON2_MAX_PWD_LENGTH) return false;
  uint8_t salt[kSaltBytes];
  if (!RandomBytes(salt, sizeof(salt))) return false;
  return HashWithSalt(password, length, salt, out);
}

bool HashRandomPassword(char* out) {
  out[0] = 0;
  unsigned char secret[32];
  uint8_t salt[kSaltBytes];
  std::memcpy(salt, kLockedSaltMark, sizeof(kLockedSaltMark));
  const bool ok =
      RandomBytes(secret, sizeof(secret)) &&
      RandomBytes(salt + sizeof(kLockedSaltMark), sizeof(salt) - sizeof(kLockedSaltMark)) &&
      HashWithSalt(reinterpret_cast<const char*>(secret), sizeof(secret), salt, out);
  explicit_bzero(secret, sizeof(secret));
  return ok;
}

bool IsLockedDigest(const char* digest) {
  Argon2DigestFields fields;
  return ParseArgon2Digest(digest, &fields) && fields.salt_bytes == kSaltBytes &&
         std::memcmp(fields.salt, kLockedSaltMark, sizeof(kLockedSaltMark)) == 0;
}

namespace {

// A check runs on a context of its own, which lets it take its work memory from the pool.
bool VerifyFields(const Argon2DigestFields& fields, const char* password, size_t length) {
  if (length > ARGON2_MAX_PWD_LENGTH) return false;
  uint8_t computed[kArgon2MaxHashBytes];
  uint8_t expected[kArgon2MaxHashBytes];
  std::memcpy(expected, fields.hash, fields.hash_bytes);
  uint8_t salt[kArgon2MaxSaltBytes];
  std::memcpy(salt, fields.salt, fields.salt_bytes);
  argon2_context context{};
  context.out = computed;
  context.outlen = static_cast<uint32_t>(fields.hash_bytes);
  // Not written: ARGON2_FLAG_CLEAR_PASSWORD is not set.
  context.pwd = reinterpret_cast<uint8_t*>(const_cast<char*>(password));
  context.pwdlen = static_cast<uint32_t>(length);
  context.salt = salt;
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
  const int result = [&] {
    SemaphoreTurn turn(DigestTurns());
    return argon2_verify_ctx(&context, reinterpret_cast<const char*>(expected), type);
  }();
  explicit_bzero(computed, sizeof(computed));
  return result == ARGON2_OK;
}

// The fields of a digest with the parameters of every new one, its salt and hash random: no
// password matches it. Made once; never destroyed, as a check may use it while the process exits.
const Argon2DigestFields& DummyFields() {
  static const Argon2DigestFields* const fields = [] {
    auto* f = new Argon2DigestFields;
    f->variant = Argon2Variant::kArgon2id;
    f->memory_kib = kMemoryKiB;
    f->passes = kPasses;
    f->lanes = kLanes;
    f->salt_bytes = kSaltBytes;
    f->hash_bytes = kHashBytes;
    if (!RandomBytes(f->salt, f->salt_bytes) || !RandomBytes(f->hash, f->hash_bytes)) {
      // Still nobody's: a hash of all ones is as unlikely as any other.
      std::memset(f->hash, 0xFF, f->hash_bytes);
    }
    return f;
  }();
  return *fields;
}

}  // namespace

void VerifyDummyPassword(const char* password, size_t length) {
  VerifyFields(DummyFields(), password, length);
}

bool VerifyPassword(const char* digest, const char* password, size_t length) {
  if (length > ARGON2_MAX_PWD_LENGTH) return false;
  Argon2DigestFields fields;
  if (!ParseArgon2Digest(digest, &fields)) return false;
  return VerifyFields(fields, password, length);
}

bool IsPasswordDigest(const char* text) {
  return std::strncmp(text, "$argon2id$", 10) == 0 || std::strncmp(text, "$argon2i$", 9) == 0;
}

}  // namespace platform
