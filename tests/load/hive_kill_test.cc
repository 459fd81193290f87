// Kills a process that keeps saving the settings, at random moments, many times over: every hive
// left behind parses and holds one whole save, never a mix of two or a torn file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "platform/hive.h"
#include "platform/registry.h"
#include "platform/wide_string.h"
#include "server/settings.h"
#include "tests/support/device_fixture.h"

namespace {

using HiveKill = DeviceTest;

// The child: saves forever, each save with a new number in two settings that must agree.
[[noreturn]] void SaveForever() {
  for (int32_t n = 1;; ++n) {
    StoreSetting(ServerSettings.logsize, n);
    SetWelcome(u"save " + platform::Utf8ToWide(std::to_string(n)));
    SaveSettings();
  }
}

TEST_F(HiveKill, EveryHiveLeftBehindIsOneWholeSave) {
  const char* env = std::getenv("VORSEND_KILL_RUNS");
  const int runs = env != nullptr ? std::atoi(env) : 300;
  std::mt19937 rng(99);
  int torn = 0, empty = 0;
  for (int run = 0; run < runs; ++run) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) SaveForever();
    usleep(200 + rng() % 20000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);

    const std::string text = ReadTestFile(hive_path());
    if (text.empty()) {
      ++empty;  // killed before the first save finished: no hive yet, which is not torn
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
    platform::HiveValue* logsize = key->FindValue(u"logsize");
    platform::HiveValue* welcome = key->FindValue(u"\u6B22\u8FCE");
    ASSERT_TRUE(logsize != nullptr && welcome != nullptr);
    uint32_t n = 0;
    std::memcpy(&n, logsize->data.data(), 4);
    const std::u16string expected = u"save " + platform::Utf8ToWide(std::to_string(n)) + u'\0';
    EXPECT_EQ(welcome->data.size(), expected.size() * 2) << "run " << run;
    EXPECT_EQ(std::memcmp(welcome->data.data(), expected.data(), welcome->data.size()), 0)
        << "run " << run << ": the two values come from different saves";
  }
  EXPECT_EQ(torn, 0);
  std::printf("hive kill: %d runs, %d torn, %d before the first save\n", runs, torn, empty);
}

}  // namespace
