// Reads the standard text form of an Argon2 digest,
// "$argon2id$v=19$m=<KiB>,t=<passes>,p=<lanes>$<salt>$<hash>" (base64 without padding), strictly:
// anything malformed, non-canonical or out of bounds is refused.
//
// Thread contract: pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Bounds on what a stored digest may ask for; generous beside the digests this server makes
// (16-byte salt, 32-byte hash, m=19456, t=2, p=1).
constexpr size_t kArgon2DigestMaxTextBytes = 255;
constexpr size_t kArgon2MinSaltBytes = 8;
constexpr size_t kArgon2MaxSaltBytes = 64;
constexpr size_t kArgon2MinHashBytes = 16;
constexpr size_t kArgon2MaxHashBytes = 64;
constexpr uint32_t kArgon2MaxMemoryKiB = 1u << 20;  // 1 GiB
constexpr uint32_t kArgon2MaxPasses = 64;
constexpr uint32_t kArgon2MaxLanes = 16;
constexpr uint32_t kArgon2Version = 0x13;  // "v=19", the only version accepted

enum class Argon2Variant { kArgon2i, kArgon2id };

struct Argon2DigestFields {
  Argon2Variant variant = Argon2Variant::kArgon2id;
  uint32_t memory_kib = 0;
  uint32_t passes = 0;
  uint32_t lanes = 0;
  uint8_t salt[kArgon2MaxSaltBytes] = {};
  size_t salt_bytes = 0;
  uint8_t hash[kArgon2MaxHashBytes] = {};
  size_t hash_bytes = 0;
};

// Fills `out` from `text` (NUL-terminated). False, with `out` unspecified, when `text` is not a
// well-formed digest within the bounds above.
bool ParseArgon2Digest(const char* text, Argon2DigestFields* out);

}  // namespace platform
