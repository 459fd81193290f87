// The certificate pair is put in place as one: a process killed anywhere in making or importing
// a pair leaves the old pair or the new one whole, never a certificate without its key or one
// of each, and what it leaves beside them (a private key among it) is gone at the next look.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "platform/tls_certificate.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::CertificatePaths;
using platform::CertificatePresence;

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.insert(e.path().filename().string());
  return names;
}

CertificatePaths PairIn(const TempDir& dir) { return {dir / "tls/cert.pem", dir / "tls/key.pem"}; }

TEST(CertificatePair, ALookRemovesWhatKilledWritesLeftAndNothingElse) {
  TempDir dir;
  const CertificatePaths paths = PairIn(dir);
  std::string error;
  ASSERT_TRUE(platform::MakeSelfSignedCertificate(paths, "localhost", "127.0.0.1", &error))
      << error;
  const std::string hex = "0123456789abcdef";
  // Left by kills: a folder of a pair being written, a file of one being written.
  ASSERT_EQ(mkdir((dir / "tls.new-" + hex).c_str(), 0700), 0);
  WriteTestFile(dir / "tls.new-" + hex + "/key.pem", "a private key");
  WriteTestFile(dir / "tls/key.pem.new-" + hex, "a private key");
  WriteTestFile(dir / "tls/cert.pem.new-" + hex, "a certificate");
  // Not ours to take: other names, a link, a file where a folder would be.
  ASSERT_EQ(mkdir((dir / "tls.new-0123").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir / "elsewhere").c_str(), 0700), 0);
  WriteTestFile(dir / "elsewhere/key.pem", "kept");
  ASSERT_EQ(symlink("elsewhere", (dir / "tls.new-fedcba9876543210").c_str()), 0);
  WriteTestFile(dir / "tls.new-00000000000000AA", "kept");
  WriteTestFile(dir / "tls/notes.txt", "kept");

  EXPECT_EQ(platform::FindCertificateFiles(paths), CertificatePresence::kBoth);
  EXPECT_EQ(Names(dir.path()),
            (std::set<std::string>{"tls", "tls.new-0123", "elsewhere", "tls.new-fedcba9876543210",
                                   "tls.new-00000000000000AA"}));
  EXPECT_EQ(Names(dir / "tls"), (std::set<std::string>{"cert.pem", "key.pem", "notes.txt"}));
  EXPECT_EQ(ReadTestFile(dir / "elsewhere/key.pem"), "kept");
  EXPECT_TRUE(platform::CheckCertificatePair(paths.cert, paths.key, &error)) << error;
}

TEST(CertificatePair, ANewPairReplacesTheOldOneWholeAndLeavesNothingBeside) {
  TempDir dir;
  const CertificatePaths paths = PairIn(dir);
  std::string error;
  ASSERT_TRUE(platform::MakeSelfSignedCertificate(paths, "localhost", "127.0.0.1", &error));
  platform::CertificateInfo first, second;
  ASSERT_TRUE(platform::ReadCertificateInfo(paths.cert, &first, &error));
  ASSERT_TRUE(platform::MakeSelfSignedCertificate(paths, "localhost", "127.0.0.1", &error));
  ASSERT_TRUE(platform::ReadCertificateInfo(paths.cert, &second, &error));
  EXPECT_NE(first.fingerprint, second.fingerprint);
  EXPECT_TRUE(platform::CheckCertificatePair(paths.cert, paths.key, &error)) << error;
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"tls"});
  EXPECT_EQ(Names(dir / "tls"), (std::set<std::string>{"cert.pem", "key.pem"}));
  struct stat st;
  ASSERT_EQ(stat(paths.key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((dir / "tls").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A child makes and imports pairs without pause; it is killed at a random moment, 150 times.
TEST(CertificatePair, KillsWhileMakingOrImportingLeaveOnePairWhole) {
  TempDir dir;
  TempDir source;
  const CertificatePaths paths = PairIn(dir);
  const CertificatePaths admin = PairIn(source);
  std::string error;
  ASSERT_TRUE(platform::MakeSelfSignedCertificate(admin, "admin", "", &error)) << error;
  std::mt19937 random(42);
  int whole = 0;
  for (int round = 0; round < 150; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (unsigned i = 0;; ++i) {
        std::string e;
        if (i % 2 == 0)
          platform::MakeSelfSignedCertificate(paths, "localhost", "127.0.0.1", &e);
        else
          platform::ImportCertificatePair(admin.cert, admin.key, paths, &e);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 8000));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    const CertificatePresence found = platform::FindCertificateFiles(paths);
    ASSERT_TRUE(found == CertificatePresence::kBoth || found == CertificatePresence::kNone)
        << "round " << round << ": one file of the pair alone";
    if (found == CertificatePresence::kBoth) {
      ++whole;
      ASSERT_TRUE(platform::CheckCertificatePair(paths.cert, paths.key, &error))
          << "round " << round << ": " << error;
      ASSERT_EQ(Names(dir / "tls"), (std::set<std::string>{"cert.pem", "key.pem"}))
          << "round " << round;
    }
    ASSERT_EQ(Names(dir.path()), found == CertificatePresence::kBoth ? std::set<std::string>{"tls"}
                                                                     : std::set<std::string>{})
        << "round " << round;
  }
  EXPECT_GT(whole, 0);
}

}  // namespace
