/*
 * Checks ParseArgon2Digest, which reads the text form of an Argon2 digest into Argon2DigestFields
 * and returns whether it accepted the text. Digests from password_vectors.h are parsed and their
 * fields compared with known values; malformed and shortened texts must be refused. The tests
 * share only those constants, so each can run alone.
 */
#include "platform/argon2_digest_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/platform/password_vectors.h"

namespace platform {
namespace {

TEST(Argon2DigestText, ReadsTheFieldsOfALibsodiumDigest) {
  Argon2DigestFields fields;
  ASSERT_TRUE(ParseArgon2Digest(test::kSodiumDigest, &fields));
  EXPECT_EQ(fields.variant, Argon2Variant::kArgon2id);
  EXPECT_EQ(fields.memory_kib, 19456u);
  EXPECT_EQ(fields.passes, 2u);
  EXPECT_EQ(fields.lanes, 1u);
  EXPECT_EQ(fields.salt_bytes, 16u);
  EXPECT_EQ(fields.hash_bytes, 32u);
}

TEST(Argon2DigestText, DecodesBase64) {
  Argon2DigestFields fields;
  ASSERT_TRUE(ParseArgon2Digest(test::kArgon2Digest, &fields));
  // An ASSERT, because the memcmp below reads 16 bytes and must not run on a salt of another
  // length.
  ASSERT_EQ(fields.salt_bytes, 16u);
  EXPECT_EQ(std::memcmp(fields.salt, "vorsend-salt-001", 16), 0);
  // The reference implementation's vector: its hash field is the raw hash it prints.
  ASSERT_TRUE(ParseArgon2Digest(test::kReferenceDigest, &fields));
  ASSERT_EQ(fields.salt_bytes, 8u);
  EXPECT_EQ(std::memcmp(fields.salt, "somesalt", 8), 0);
  ASSERT_EQ(fields.hash_bytes, 32u);
  std::string hex;
  for (size_t i = 0; i < fields.hash_bytes; ++i) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // The high half of the byte comes first, so 0xD6 appends "d" and then "6". The digits are
    // lower case, and the expected constant has to be as well.
    hex += kDigits[fields.hash[i] >> 4];
    hex += kDigits[fields.hash[i] & 15];
  }
  EXPECT_EQ(hex, test::kReferenceHashHex);
}

TEST(Argon2DigestText, ReadsArgon2iAndLanes) {
  Argon2DigestFields fields;
  ASSERT_TRUE(ParseArgon2Digest(test::kArgon2iDigest, &fields));
  EXPECT_EQ(fields.variant, Argon2Variant::kArgon2i);
  EXPECT_EQ(fields.passes, 3u);
  // The same struct is filled again, so lanes must now come from the second digest.
  ASSERT_TRUE(ParseArgon2Digest(test::kTwoLaneDigest, &fields));
  EXPECT_EQ(fields.lanes, 2u);
}

TEST(Argon2DigestText, RefusesMalformedText) {
  // 22 characters of 6 bits carry 132 bits: a 16-byte salt and 4 spare bits that have to be zero.
  // The case ending in "R" instead of "Q" sets the lowest of them. The hash below has 43
  // characters, which is 258 bits: 32 bytes and 2 spare bits.
  const std::string salt = "dm9yc2VuZC1zYWx0LTAwMQ";
  const std::string hash = "D6kKOOs/Aq54ElSbbm40ntPkIvQt1QdaRSzCy+G/Dk8";
  // Valid parameters for the cases in which only the salt or the hash is at fault.
  const std::string head = "$argon2id$v=19$m=19456,t=2,p=1$";
  // Argon2 needs at least 8 KiB of memory for each lane, so 7 fails with one lane and 15 with two.
  // 65 passes, 17 lanes and 2097152 KiB (2 GiB) must be refused as too much, and 99999999999 does
  // not fit in 32 bits.
  const std::string cases[] = {
      "",
      "plain text",
      "$argon2d$v=19$m=19456,t=2,p=1$" + salt + "$" + hash,
      "$ARGON2ID$v=19$m=19456,t=2,p=1$" + salt + "$" + hash,
      "$argon2id$m=19456,t=2,p=1$" + salt + "$" + hash,
      "$argon2id$v=16$m=19456,t=2,p=1$" + salt + "$" + hash,
      "$argon2id$v=019$m=19456,t=2,p=1$" + salt + "$" + hash,
      "$argon2id$v=19$m=019456,t=2,p=1$" + salt + "$" + hash,
      "$argon2id$v=19$m=0,t=2,p=1$" + salt + "$" + hash,
      "$argon2id$v=19$m=7,t=2,p=1$" + salt + "$" + hash,
      "$argon2id$v=19$m=15,t=2,p=2$" + salt + "$" + hash,
      "$argon2id$v=19$m=99999999999,t=2,p=1$" + salt + "$" + hash,
      "$argon2id$v=19$m=2097152,t=2,p=1$" + salt + "$" + hash,
      "$argon2id$v=19$m=19456,t=0,p=1$" + salt + "$" + hash,
      "$argon2id$v=19$m=19456,t=65,p=1$" + salt + "$" + hash,
      "$argon2id$v=19$m=19456,t=2,p=0$" + salt + "$" + hash,
      "$argon2id$v=19$m=19456,t=2,p=17$" + salt + "$" + hash,
      "$argon2id$v=19$m=19456,t=-2,p=1$" + salt + "$" + hash,
      "$argon2id$v=19$m=19456,p=1,t=2$" + salt + "$" + hash,
      "$argon2id$v=19$m=19456,t=2,p=1,k=1$" + salt + "$" + hash,
      "$argon2id$v=19$m=19456 ,t=2,p=1$" + salt + "$" + hash,
      head + "$" + hash,                          // no salt
      head + "AAAAAA$" + hash,                    // 4-byte salt
      head + std::string(88, 'A') + "$" + hash,   // 66-byte salt
      head + "dm9yc2VuZC1zYWx0LTAwM!$" + hash,    // not base64
      head + "dm9yc2VuZC1zYWx0LTAwMQ==$" + hash,  // padding
      head + "dm9yc2VuZC1zYWx0LTAwMR$" + hash,    // unused bits set
      head + "dm9yc2VuZC1zYWx0LTAwM$" + hash,     // length 4n+1
      head + salt,                                // no hash
      head + salt + "$",                          // empty hash
      head + salt + "$AAAAAAAA",                  // 6-byte hash
      head + salt + "$" + std::string(88, 'A'),   // 66-byte hash
      head + salt + "$" + hash + "$",
      head + salt + "$" + hash + " ",
      head + salt + "$" + hash + "$extra",
      head + salt + "$" + hash + std::string(300, 'A'),  // oversized
  };
  for (const std::string& text : cases) {
    Argon2DigestFields fields;
    EXPECT_FALSE(ParseArgon2Digest(text.c_str(), &fields)) << text;
  }
}

TEST(Argon2DigestText, RefusesTruncationsThatCannotBeDigests) {
  const std::string digest = test::kSodiumDigest;
  // The last "$" stands before the hash, as base64 has no such character. 22 characters are the
  // fewest that hold 16 bytes, so the longest cut tried leaves 21. Longer cuts are not tried,
  // because a shortened hash can still be well formed.
  const size_t hash_start = digest.rfind('$') + 1;
  // Every cut before the hash's minimum length leaves something that is not a digest.
  for (size_t length = 0; length < hash_start + 22; ++length) {
    Argon2DigestFields fields;
    // The temporary string lives until the end of the full expression, so the pointer stays valid
    // during the parse.
    EXPECT_FALSE(ParseArgon2Digest(digest.substr(0, length).c_str(), &fields)) << length;
  }
}

}  // namespace
}  // namespace platform
