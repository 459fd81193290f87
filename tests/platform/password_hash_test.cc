/*
 * Checks that stored Argon2 digests open for their own password and for no other tried here,
 * whichever library, variant or lane count made them. Most tests go through Verify with the
 * digests of password_vectors.h; others make new digests in a local buffer and check their form,
 * their mark as locked and their salt. The last test runs more checks at once than
 * ConcurrentDigestLimit allows, to show that waiting threads still get their own answers.
 */
#include "platform/password_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/password_vectors.h"

namespace platform {
namespace {

bool Verify(const std::string& digest, const std::string& password) {
  return VerifyPassword(digest.c_str(), password.data(), password.size());
}

TEST(PasswordHash, VerifiesDigestsMadeByLibsodium) {
  EXPECT_TRUE(Verify(test::kSodiumDigest, test::kSodiumPassword));
  EXPECT_FALSE(Verify(test::kSodiumDigest, "correct horsf"));
  EXPECT_FALSE(Verify(test::kSodiumDigest, ""));
}

TEST(PasswordHash, VerifiesDigestsMadeByLibargon2) {
  // Ours, and stored digests of other sizes (outside the pool), variants and lane counts.
  struct Case {
    const char* digest;
    const char* password;
    const char* wrong_password;
  };
  // Several wrong passwords are near misses: "Legacy" differs from the right one in case alone,
  // and "two lane" lacks the last letter.
  const Case cases[] = {
      {test::kArgon2Digest, test::kArgon2Password, test::kSodiumPassword},
      {test::kArgon2iDigest, test::kArgon2iPassword, "Legacy"},
      {test::kTwoLaneDigest, test::kTwoLanePassword, "two lane"},
      {test::kReferenceDigest, test::kReferencePassword, "passwort"},
      {test::kFourLaneDigest, test::kFourLanePassword, test::kArgon2iPassword},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Verify(c.digest, c.password)) << c.digest;
    EXPECT_FALSE(Verify(c.digest, c.wrong_password)) << c.digest;
  }
}

TEST(PasswordHash, NewDigestsKeepTheStandardFormAndVerify) {
  char digest[kPasswordDigestBytes];
  const std::string password =
      "pa\xC3\x9F"
      "wort with spaces";
  ASSERT_TRUE(HashPassword(password.data(), password.size(), digest));
  const std::string text = digest;
  EXPECT_EQ(text.rfind("$argon2id$v=19$m=19456,t=2,p=1$", 0), 0u) << text;
  // The prefix takes 31 characters, the salt 22, the next $ one and the hash 43: 97 in all, as
  // this base64 has no padding.
  EXPECT_EQ(text.size(), 97u) << text;  // 16-byte salt, 32-byte hash
  EXPECT_TRUE(IsPasswordDigest(digest));
  EXPECT_TRUE(Verify(text, password));
  EXPECT_FALSE(Verify(text, password.substr(1)));
}

TEST(PasswordHash, ARandomPasswordOpensNothing) {
  char digest[kPasswordDigestBytes];
  ASSERT_TRUE(HashRandomPassword(digest));
  EXPECT_TRUE(IsPasswordDigest(digest));
  EXPECT_FALSE(Verify(digest, ""));
}

TEST(PasswordHash, OnlyARandomPasswordsDigestTellsThatNoneWasChosen) {
  char locked[kPasswordDigestBytes];
  char chosen[kPasswordDigestBytes];
  ASSERT_TRUE(HashRandomPassword(locked));
  ASSERT_TRUE(HashPassword("secret", 6, chosen));
  EXPECT_TRUE(IsLockedDigest(locked));
  EXPECT_FALSE(IsLockedDigest(chosen));
  EXPECT_FALSE(IsLockedDigest(test::kSodiumDigest));
  EXPECT_FALSE(IsLockedDigest(""));
  EXPECT_FALSE(IsLockedDigest("vslocked"));
  // Two locked accounts share no salt: the mark is only its start.
  char other[kPasswordDigestBytes];
  ASSERT_TRUE(HashRandomPassword(other));
  EXPECT_STRNE(locked, other);
}

TEST(PasswordHash, RefusesChangedDigests) {
  std::string digest = test::kSodiumDigest;
  // Picking between two letters makes sure that the character really changes; this digest ends in
  // 'E', so it becomes 'A'.
  digest.back() = digest.back() == 'A' ? 'B' : 'A';  // another hash
  EXPECT_FALSE(Verify(digest, test::kSodiumPassword));
  digest = test::kSodiumDigest;
  digest.pop_back();  // truncated hash
  EXPECT_FALSE(Verify(digest, test::kSodiumPassword));
  digest = test::kSodiumDigest;
  // The parameters go into the hash, so the right password computed with t=3 no longer gives the
  // stored value.
  digest.replace(digest.find("t=2"), 3, "t=3");  // other parameters
  EXPECT_FALSE(Verify(digest, test::kSodiumPassword));
  EXPECT_FALSE(Verify(std::string(test::kSodiumDigest) + "$", test::kSodiumPassword));
  EXPECT_FALSE(
      Verify(std::string(test::kSodiumDigest) + std::string(400, 'A'), test::kSodiumPassword));
  EXPECT_FALSE(Verify(test::kSodiumPassword, test::kSodiumPassword));  // plain text
  EXPECT_FALSE(Verify("", ""));
}

TEST(PasswordHash, ConcurrentChecksAllAnswerRightly) {
  // hardware_concurrency may return 0 where the count is unknown; the limit is then 1.
  EXPECT_EQ(ConcurrentDigestLimit(), std::max(1u, std::thread::hardware_concurrency()));
  // More checks at once than there are turns: the later ones wait for theirs.
  const int kThreads = static_cast<int>(ConcurrentDigestLimit()) + 4;
  constexpr int kRounds = 3;
  std::atomic<int> wrong_answers{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop goes on changing it; the counter is shared by reference and
    // outlives the threads, which are joined before it is read.
    threads.emplace_back([t, &wrong_answers] {
      for (int round = 0; round < kRounds; ++round) {
        // The parity mixes both digests in a round: thread 0 starts with the libsodium one, thread
        // 1 with the libargon2 one. The wrong password is the right one for the other digest, so a
        // mix-up between threads would count as a wrong answer.
        const bool sodium = (t + round) % 2 == 0;
        const char* digest = sodium ? test::kSodiumDigest : test::kArgon2Digest;
        const char* right = sodium ? test::kSodiumPassword : test::kArgon2Password;
        const char* wrong = sodium ? test::kArgon2Password : test::kSodiumPassword;
        if (!VerifyPassword(digest, right, std::strlen(right))) ++wrong_answers;
        if (VerifyPassword(digest, wrong, std::strlen(wrong))) ++wrong_answers;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong_answers.load(), 0);
}

}  // namespace
}  // namespace platform
