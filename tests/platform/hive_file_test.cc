// The hive file as a secret: what is not a regular file of at most 1 MiB is refused, named for what
// it is and never waited on; nothing planted at a name beside it is written through; a write
// leaves no temporary file, and every load and write removes those a killed write left but never
// what a write under way in another process holds; others who may read it are warned about.
#include "platform/hive_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "tests/support/device_fixture.h"

namespace platform {
namespace {

constexpr char kHive[] = "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n";

using HiveFileTest = DeviceTest;

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

long FlushOneKey() {
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"B", &key) != ERROR_SUCCESS) return -1;
  const long rc = RegFlushKey(key);
  RegCloseKey(key);
  return rc;
}

TEST_F(HiveFileTest, WhatIsNotARegularFileOfAtMost1MiBIsRefusedNamingWhatItIs) {
  const std::string other = dir_ / "other.reg";
  WriteTestFile(other, kHive);
  struct Case {
    const char* what;
    std::function<bool(const std::string&)> make;  // at the hive's path
    std::string reason;
    bool needs_root;
    bool replaced_by_a_write = false;  // a regular file: a repair's save may replace it
  };
  const Case cases[] = {
      {"a symbolic link to a hive",
       [&](const std::string& p) { return symlink(other.c_str(), p.c_str()) == 0; },
       "it is a symbolic link (to " + other + "), not a regular file", false},
      {"a symbolic link to /dev/zero",
       [](const std::string& p) { return symlink("/dev/zero", p.c_str()) == 0; },
       "it is a symbolic link (to /dev/zero), not a regular file", false},
      {"a FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; },
       "it is a FIFO, not a regular file", false},
      {"a character device",
       [](const std::string& p) { return mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0; },
       "it is a character device, not a regular file", true},
      {"a directory", [](const std::string& p) { return mkdir(p.c_str(), 0700) == 0; },
       "it is a directory, not a regular file", false},
      {"a socket",
       [](const std::string& p) {
         const int s = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un a = {};
         a.sun_family = AF_UNIX;
         p.copy(a.sun_path, sizeof(a.sun_path) - 1);
         const bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
         close(s);
         return ok;
       },
       "it is a socket, not a regular file", false},
      {"a file of 1 MiB and a byte",
       [](const std::string& p) {
         WriteTestFile(
             p, std::string(kHive) + std::string(kHiveFileMaxBytes + 1 - sizeof(kHive) + 1, ';'));
         return true;
       },
       "it holds 1048577 bytes; a hive holds at most 1 MiB (1048576 bytes)", false, true},
  };
  for (const Case& c : cases) {
    if (c.needs_root && geteuid() != 0) continue;
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(hive_path());
    ASSERT_TRUE(c.make(hive_path()));
    RegistryReloadForTesting();
    const HiveReadReport report = RegistryReadReport();
    EXPECT_EQ(report.state, HiveReadReport::State::kUnreadable);
    EXPECT_EQ(report.reason, c.reason);
    // Nor is anything written over what is not a regular file, or through it.
    struct stat before, after;
    ASSERT_EQ(lstat(hive_path().c_str(), &before), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(FlushOneKey(), c.replaced_by_a_write ? ERROR_SUCCESS : ERROR_WRITE_FAULT);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(lstat(hive_path().c_str(), &after), 0);
    if (!c.replaced_by_a_write) {
      EXPECT_NE(err.find(c.reason + "; nothing was written"), std::string::npos) << err;
      EXPECT_EQ(after.st_ino, before.st_ino);
    }
    EXPECT_EQ(ReadTestFile(other), kHive);
  }
  // One byte less is a hive.
  std::filesystem::remove_all(hive_path());
  WriteTestFile(hive_path(),
                std::string(kHive) + std::string(kHiveFileMaxBytes - sizeof(kHive) + 1, ';'));
  RegistryReloadForTesting();
  EXPECT_EQ(RegistryReadReport().state, HiveReadReport::State::kRead);
}

TEST_F(HiveFileTest, NothingPlantedBesideTheHiveIsWrittenThroughAndNoTemporaryFileStays) {
  WriteHive(kHive);
  ASSERT_EQ(chmod(hive_path().c_str(), 0600), 0);
  // What another user would plant: at the name older versions wrote (this process's), a hard link
  // to a file of theirs and a symbolic link to another; and leftovers of killed writes.
  const std::string victim = dir_ / "victim", target = dir_ / "target";
  WriteTestFile(victim, "victim");
  WriteTestFile(target, "target");
  const std::string old_name = hive_path() + "." + std::to_string(getpid()) + ".tmp";
  ASSERT_EQ(link(victim.c_str(), old_name.c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), (hive_path() + ".1.tmp").c_str()), 0);
  WriteTestFile(hive_path() + ".77.tmp", "a copy of every digest");
  WriteTestFile(hive_path() + ".tmp-0123456789abcdef", "a copy of every digest");
  WriteTestFile(hive_path() + ".bad-1700000000", "kept aside by an operator's program");

  ASSERT_EQ(FlushOneKey(), ERROR_SUCCESS);
  EXPECT_EQ(ReadTestFile(victim), "victim");
  EXPECT_EQ(ReadTestFile(target), "target");
  EXPECT_NE(ReadTestFile(hive_path()).find("[HKEY_LOCAL_MACHINE\\B]"), std::string::npos);
  // The regular leftovers are gone (a name, not the victim's data); the symbolic link and the copy
  // set aside are not ours to remove.
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{
                                    "program", "registry.reg", "registry.reg.1.tmp",
                                    "registry.reg.bad-1700000000", "storage", "target", "victim"}));
  struct stat st;
  ASSERT_EQ(stat(hive_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_nlink, 1u);
}

// What a load of the hive (as every program's start, and every reload) does with each name beside
// it: the leftovers of killed writes go; a write under way, what is not a regular file of ours and
// what only looks like our names stay, untouched.
TEST_F(HiveFileTest, ALoadRemovesWhatKilledWritesLeftAndNothingElse) {
  WriteHive(kHive);
  const std::string mine = dir_ / "mine";
  WriteTestFile(mine, "mine");
  const std::string left = "a copy of every digest";
  struct Case {
    std::string name;
    std::function<bool(const std::string&)> make;
    bool removed;
    bool needs_root = false;
  };
  auto regular = [&](const std::string& p) {
    WriteTestFile(p, left);
    return chmod(p.c_str(), 0600) == 0;
  };
  const Case cases[] = {
      {"registry.reg.tmp-0123456789abcdef", regular, true},
      {"registry.reg.tmp-00ff", regular, true},
      {"registry.reg.4242.tmp", regular, true},  // older versions' name
      {"registry.reg.tmp-00000000000000aa",
       [&](const std::string& p) { return symlink(mine.c_str(), p.c_str()) == 0; }, false},
      {"registry.reg.tmp-00000000000000bb",
       [](const std::string& p) { return mkdir(p.c_str(), 0700) == 0; }, false},
      {"registry.reg.tmp-00000000000000cc",
       [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; }, false},
      {"registry.reg.tmp-00000000000000dd",
       [&](const std::string& p) { return regular(p) && chown(p.c_str(), 65534, 65534) == 0; },
       false, true},  // another user's
      {"registry.reg.tmp-0123456789ABCDEF", regular, false},
      {"registry.reg.tmp-", regular, false},
      {"registry.reg.tmp-0123.orig", regular, false},
      {"registry.reg.x.tmp", regular, false},
      {"registry.reg.bad-1700000000", regular, false},
      {"other.reg.tmp-0123456789abcdef", regular, false},
  };
  std::vector<std::string> kept = {"mine", "program", "registry.reg", "storage"};
  for (const Case& c : cases) {
    if (c.needs_root && geteuid() != 0) continue;
    ASSERT_TRUE(c.make(dir_ / c.name)) << c.name;
    if (!c.removed) kept.push_back(c.name);
  }
  // A write under way in another process: it holds its temporary file locked.
  const std::string live = dir_ / "registry.reg.tmp-fedcba9876543210";
  WriteTestFile(live, left);
  const int writer = open(live.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(flock(writer, LOCK_EX), 0);
  kept.push_back("registry.reg.tmp-fedcba9876543210");
  std::sort(kept.begin(), kept.end());

  RegistryReloadForTesting();
  EXPECT_EQ(RegistryReadReport().state, HiveReadReport::State::kRead);
  EXPECT_EQ(Names(dir_.path()), kept);
  EXPECT_EQ(ReadTestFile(mine), "mine");
  EXPECT_EQ(ReadTestFile(live), left);
  // Nor does a write take it; once its writer is gone, the next load removes it.
  ASSERT_EQ(FlushOneKey(), ERROR_SUCCESS);
  EXPECT_EQ(Names(dir_.path()), kept);
  close(writer);
  RegistryReloadForTesting();
  EXPECT_EQ(RegistryReadReport().state, HiveReadReport::State::kRead);
  kept.erase(std::find(kept.begin(), kept.end(), "registry.reg.tmp-fedcba9876543210"));
  EXPECT_EQ(Names(dir_.path()), kept);
}

// Another process saves again and again while this one loads as fast as it can, each load
// removing what it takes for a leftover: every save of the other process goes through.
TEST_F(HiveFileTest, LoadsBesideSavesOfAnotherProcessNeverTakeTheirTemporaryFile) {
  WriteHive(kHive);
  constexpr int kSaves = 400;
  const pid_t saver = fork();
  ASSERT_GE(saver, 0);
  if (saver == 0) {
    int failed = 0;
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"B", &key) != ERROR_SUCCESS) _exit(255);
    for (uint32_t n = 0; n < kSaves; ++n) {
      RegSetValueEx(key, u"n", REG_DWORD, reinterpret_cast<const uint8_t*>(&n), sizeof(n));
      if (RegFlushKey(key) != ERROR_SUCCESS) ++failed;
    }
    _exit(failed > 254 ? 254 : failed);
  }
  int loads = 0, status = 0;
  while (waitpid(saver, &status, WNOHANG) == 0) {
    RegistryReloadForTesting();
    EXPECT_NE(RegistryReadReport().state, HiveReadReport::State::kUnreadable);
    ++loads;
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "saves that failed; " << loads << " loads beside them";
  EXPECT_GT(loads, 0);
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"program", "registry.reg", "storage"}));
}

TEST_F(HiveFileTest, AHiveOthersMayReadIsReadWithAWarning) {
  for (const mode_t mode : {0600, 0640, 0604, 0644}) {
    SCOPED_TRACE(mode);
    WriteHive(kHive);
    ASSERT_EQ(chmod(hive_path().c_str(), mode), 0);
    RegistryReloadForTesting();
    const HiveReadReport report = RegistryReadReport();
    EXPECT_EQ(report.state, HiveReadReport::State::kRead);
    char shown[8];
    std::snprintf(shown, sizeof(shown), "%04o", static_cast<unsigned>(mode));
    EXPECT_EQ(report.warning,
              mode == 0600
                  ? ""
                  : hive_path() + " holds the password digests and others may read it (mode " +
                        shown + "): chmod 600 " + hive_path());
  }
}

}  // namespace
}  // namespace platform
