// One-way password digests: Argon2id in its standard text form
// "$argon2id$v=19$m=...,t=...,p=1$...", salted, with a constant-time check.
//
// Thread contract: safe from any thread.
#pragma once

#include <cstddef>

namespace platform {

// Size of a digest's text form with its terminator.
constexpr size_t kPasswordDigestBytes = 128;

// How many digests are computed at once at most: one per core. Each takes its 19 MiB of work
// memory and a core, so more at once would only add memory and slow every one of them down; a
// digest beyond these waits for its turn (HashPassword and VerifyPassword alike).
unsigned ConcurrentDigestLimit();

// Writes the digest of `password` into `out` (kPasswordDigestBytes). False when it cannot be made
// (out of memory); `out` is then empty.
bool HashPassword(const char* password, size_t length, char* out);

// Writes the digest of a random secret that no one knows: an account that no password opens,
// marked as one whose password was never chosen (IsLockedDigest).
bool HashRandomPassword(char* out);

// True when `digest` is one that HashRandomPassword made.
bool IsLockedDigest(const char* digest);

// Checks `password` against a digest that no password matches, made once per process with the
// parameters of every new digest: a login to a name that has no account costs this, so that its
// refusal takes as long as that of a wrong password.
void VerifyDummyPassword(const char* password, size_t length);

// True when `digest` is the digest of `password`.
bool VerifyPassword(const char* digest, const char* password, size_t length);

// True when `text` has the form of a digest (rather than being a password stored as plain text).
bool IsPasswordDigest(const char* text);

}  // namespace platform
