// The hive's whole round trip through the settings, on arbitrary file contents in a scratch device
// directory: what vorsendd and vorsendctl load, saved and loaded again, gives the same settings
// from a file that says just what was loaded; what the window program repairs, saved and loaded
// again, gives the same settings with nothing left to repair. A save never makes a hive that the
// loader refuses: after the window program's save, vorsendd's loader refuses nothing but the
// names the file held that no setting has (kept as they were).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/scratch_device.h"
#include "platform/codepage.h"
#include "platform/registry.h"
#include "server/setting_rules.h"
#include "server/settings.h"

namespace {

// The settings in force, as text that two loads compare by.
std::string Snapshot() {
  std::string s;
  for (const IntegerSetting& setting : kIntegerSettings) {
    s += std::to_string(LoadSetting(ServerSettings.*setting.field)) + ",";
  }
  for (const TextSetting& setting : kTextSettings) {
    const std::u16string text = CopyTextSetting(setting.field);
    s.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    s += '\0';
  }
  UserAccount accounts[kAccountSlots];
  CopyAccounts(accounts);
  for (const UserAccount& a : accounts) {
    s += std::to_string(a.enabled) + "," + a.id + '\0' + a.passwd + '\0' + std::to_string(a.rw) +
         ";";
  }
  return s;
}

void WriteHive(const std::string& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FUZZ_CHECK(fd >= 0, "cannot write %s", path.c_str());
  FUZZ_CHECK(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()),
             "short write");
  close(fd);
}

// Standard error, set aside while the window program's load says what it repaired.
class Quiet {
 public:
  Quiet() : saved_(dup(2)) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, 2);
    close(null);
  }
  ~Quiet() {
    dup2(saved_, 2);
    close(saved_);
  }

 private:
  int saved_;
};

SettingsLoadResult LoadAfresh(HiveProblems mode) {
  platform::RegistryReload();
  Quiet quiet;
  return LoadSettings(mode);
}

bool IsUnknownNameProblem(const std::string& problem) {
  return problem.find(" is not a setting") != std::string::npos ||
         problem.find(" is not a key of this hive") != std::string::npos;
}

void RemoveKeptAside(const std::string& dir) {
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().filename().string().rfind("registry.reg.bad-", 0) == 0) {
      std::filesystem::remove(e.path());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScratchDevice* device = [] {
    ScratchDevice* d = new ScratchDevice();
    // One code page for the whole run: it is read once per process.
    platform::SetAnsiCodePageForTesting(platform::kUtf8CodePage);
    return d;
  }();
  const std::string hive = device->dir() + "/registry.reg";
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ServerSettings = ServerSettingsRecord();

  // vorsendd and vorsendctl: what they accept comes back the same.
  WriteHive(hive, bytes);
  const SettingsLoadResult first = LoadAfresh(HiveProblems::kRefuse);
  if (!first.refused) {
    const std::string loaded = Snapshot();
    FUZZ_CHECK(SaveSettings(), "the save failed");
    const SettingsLoadResult again = LoadAfresh(HiveProblems::kRefuse);
    FUZZ_CHECK(!again.refused, "the saved hive is refused: %s", again.problem.c_str());
    FUZZ_CHECK(!again.file_differs, "the saved hive does not say what was loaded");
    FUZZ_CHECK(Snapshot() == loaded, "the saved hive loads other settings");
    return 0;
  }

  // The window program: what it repairs and saves needs no repair again.
  WriteHive(hive, bytes);
  LoadAfresh(HiveProblems::kRepair);
  RemoveKeptAside(device->dir());
  const std::string repaired = Snapshot();
  FUZZ_CHECK(SaveSettings(), "the save failed");
  const SettingsLoadResult again = LoadAfresh(HiveProblems::kRepair);
  FUZZ_CHECK(again.problem.empty(), "the saved hive still needs a repair: %s",
             again.problem.c_str());
  FUZZ_CHECK(Snapshot() == repaired, "the saved hive loads other settings");
  const SettingsLoadResult strict = LoadAfresh(HiveProblems::kRefuse);
  FUZZ_CHECK(!strict.refused || IsUnknownNameProblem(strict.problem),
             "vorsendd refuses what the window program saved: %s", strict.problem.c_str());
  return 0;
}
