// Digests made outside this server, with the passwords they were made from.
#pragma once

namespace platform::test {

// libsodium crypto_pwhash_str_alg (Argon2id, t=2, 19 MiB): the form earlier versions of this
// server wrote, and the one it writes now.
inline constexpr char kSodiumDigest[] =
    "$argon2id$v=19$m=19456,t=2,p=1$ehmxWLqZZYji74bRIP6nmQ$"
    "8Lf3wh1GJz04wxsdL+PMhAX0235xo0GhgXHpxGOJPzE";
inline constexpr char kSodiumPassword[] = "correct horse";

// libargon2 argon2id_hash_encoded with the same parameters and salt "vorsend-salt-001";
// libsodium's crypto_pwhash_str_verify accepts it too.
inline constexpr char kArgon2Digest[] =
    "$argon2id$v=19$m=19456,t=2,p=1$dm9yc2VuZC1zYWx0LTAwMQ$"
    "D6kKOOs/Aq54ElSbbm40ntPkIvQt1QdaRSzCy+G/Dk8";
inline constexpr char kArgon2Password[] = "battery staple";

// libargon2 Argon2i, t=3, 4 MiB: another size than the pooled one.
inline constexpr char kArgon2iDigest[] =
    "$argon2i$v=19$m=4096,t=3,p=1$dm9yc2VuZC1zYWx0LTAwMQ$"
    "lZDJB2V2Z7lbyMNrobgdIOxPFz+bmTg+fFQUyYe0Uqg";
inline constexpr char kArgon2iPassword[] = "legacy";

// libargon2 Argon2id with two lanes, t=1, 64 KiB.
inline constexpr char kTwoLaneDigest[] =
    "$argon2id$v=19$m=64,t=1,p=2$dm9yc2VuZC1zYWx0LTAwMQ$"
    "IdKv8R7AFf1T+qVSlvniLY46Quqq6vvX3ygolG8CYHg";
inline constexpr char kTwoLanePassword[] = "two lanes";

// The Argon2 reference implementation's own test vector for Argon2id v=19: t=2, 64 MiB, one lane,
// password "password", salt "somesalt"; its raw hash is kReferenceHashHex.
inline constexpr char kReferenceDigest[] =
    "$argon2id$v=19$m=65536,t=2,p=1$c29tZXNhbHQ$"
    "CTFhFdXPJO1aFaMaO6Mm5c8y7cJHAph8ArZWb2GRPPc";
inline constexpr char kReferencePassword[] = "password";
inline constexpr char kReferenceHashHex[] =
    "09316115d5cf24ed5a15a31a3ba326e5cf32edc24702987c02b6566f61913cf7";

// Debian's argon2 command, `argon2 vorsend-salt-001 -id -t 3 -k 65536 -p 4 -e`: four lanes.
inline constexpr char kFourLaneDigest[] =
    "$argon2id$v=19$m=65536,t=3,p=4$dm9yc2VuZC1zYWx0LTAwMQ$"
    "bC0zr4QIad+bGCmQwbzIiOp4SNHN4t8jvXbjp9etQyI";
inline constexpr char kFourLanePassword[] = "battery staple";

}  // namespace platform::test
