// Kills a process that keeps saving the settings, at random moments, many times over: every hive
// left behind parses and holds one whole save, never a mix of two or a torn file. A kill that
// lands between the link of the written file to its temporary name and the rename into place
// (microseconds of each save) leaves that whole, mode 0600 file; the next program that touches
// the device directory removes it: after each kill a real vorsendctl reads the setting the save
// wrote, and nothing is left beside the hive. The test counts the kills that left one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/hive.h"
#include "platform/registry.h"
#include "platform/wide_string.h"
#include "server/settings.h"
#include "tests/support/device_fixture.h"

namespace {

using HiveKill = DeviceTest;

// What is in the device directory beside the hive and the folders the startup made.
std::vector<std::string> Leftovers(const std::string& dir) {
  std::vector<std::string> left;
  for (auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name != "registry.reg" && name != "storage" && name != "program") left.push_back(name);
  }
  return left;
}

// The vorsendctl built beside this test (named by the test's environment, else found beside it).
std::string VorsendctlPath() {
  if (const char* named = std::getenv("VORSENDCTL")) return named;
  return (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "vorsendctl")
      .string();
}

// What `vorsendctl --device-dir DIR get timeout` prints, and its status.
std::pair<int, std::string> CtlGetTimeout(const std::string& dir) {
  const std::string command =
      "'" + VorsendctlPath() + "' --device-dir '" + dir + "' get timeout 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return {-1, ""};
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof(buf), p) != nullptr) out += buf;
  const int status = pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// The child: saves forever, each save with a new number in two settings that must agree.
[[noreturn]] void SaveForever() {
  for (int32_t n = 1;; ++n) {
    StoreSetting(ServerSettings.timeout, n);
    SetWelcome(u"save " + platform::Utf8ToWide(std::to_string(n)));
    SaveSettings();
  }
}

TEST_F(HiveKill, EveryHiveLeftBehindIsOneWholeSave) {
  const char* env = std::getenv("VORSEND_KILL_RUNS");
  const int runs = env != nullptr ? std::atoi(env) : 300;
  std::mt19937 rng(99);
  int torn = 0, empty = 0, left = 0;
  for (int run = 0; run < runs; ++run) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) SaveForever();
    usleep(200 + rng() % 20000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);

    // At most the one this kill left: the child's start removed the earlier ones.
    const std::vector<std::string> leftovers = Leftovers(dir_.path());
    EXPECT_LE(leftovers.size(), 1u) << "run " << run;
    if (!leftovers.empty()) {
      ++left;
      struct stat st;
      ASSERT_EQ(stat((dir_ / leftovers[0]).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0600u) << leftovers[0];
      EXPECT_EQ(leftovers[0].rfind("registry.reg.tmp-", 0), 0u) << leftovers[0];
    }
    const std::string text = ReadTestFile(hive_path());
    // The next program run removes it, and reads what the last whole save wrote.
    const auto [ctl_status, shown] = CtlGetTimeout(dir_.path());
    EXPECT_EQ(Leftovers(dir_.path()), std::vector<std::string>{}) << "run " << run;
    if (text.empty()) {
      ++empty;  // killed before the first save finished: no hive yet, which is not torn
      EXPECT_EQ(ctl_status, 0) << shown;
      continue;
    }
    platform::Hive hive;
    std::string error;
    if (!platform::ParseHive(text, hive, &error)) {
      ++torn;
      ADD_FAILURE() << "run " << run << ": " << error;
      continue;
    }
    platform::HiveKey* key = hive.FindKey(u"HKEY_LOCAL_MACHINE\\Software\\BRIVOWARE\\FTPD");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->values.size(), 55u) << "run " << run;
    platform::HiveValue* timeout = key->FindValue(u"timeout");
    platform::HiveValue* welcome = key->FindValue(u"\u6B22\u8FCE");
    ASSERT_TRUE(timeout != nullptr && welcome != nullptr);
    uint32_t n = 0;
    std::memcpy(&n, timeout->data.data(), 4);
    const std::u16string expected = u"save " + platform::Utf8ToWide(std::to_string(n)) + u'\0';
    EXPECT_EQ(welcome->data.size(), expected.size() * 2) << "run " << run;
    EXPECT_EQ(std::memcmp(welcome->data.data(), expected.data(), welcome->data.size()), 0)
        << "run " << run << ": the two values come from different saves";
    EXPECT_EQ(ctl_status, 0) << shown;
    EXPECT_EQ(shown, "timeout=" + std::to_string(n) + "\n") << "run " << run;
  }
  EXPECT_EQ(torn, 0);
  // A save after the kills leaves nothing beside the hive.
  platform::RegistryReloadForTesting();
  ASSERT_TRUE(SaveSettings());
  EXPECT_TRUE(Leftovers(dir_.path()).empty());
  std::printf(
      "hive kill: %d runs, %d torn, %d left a temporary file until the next program run, %d "
      "before the first save\n",
      runs, torn, left, empty);
}

}  // namespace
