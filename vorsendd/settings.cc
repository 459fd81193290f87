#include "vorsendd/settings.h"

#include <cstdio>
#include <string>

#include "platform/device_lock.h"
#include "platform/registry.h"
#include "platform/wide_string.h"
#include "server/settings.h"
#include "vorsendd/command_line.h"

namespace {

// Anonymous sessions may write (the settings' default): whoever runs the server is told.
void AnnounceAnonymousWrite() {
  std::fputs(
      "vorsendd: anonymous login is on: anyone may log in as \"anonymous\" and upload, rename "
      "and delete files; to turn it off: vorsendctl set anonym 0\n",
      stderr);
}

bool AnonymousIsOn() { return LoadSetting(ServerSettings.anonym) != 0; }

// With anonymous login off and no account that may log in, the server serves nobody.
void AnnounceNobodyCanLogIn() {
  UserAccount accounts[kAccountSlots];
  CopyAccounts(accounts);
  for (const UserAccount& account : accounts) {
    if (account.enabled != 0 && account.id[0] != 0) return;
  }
  std::fputs(
      "vorsendd: anonymous login is off and there is no account: nobody can log in until one is "
      "added (vorsendctl useradd NAME, then vorsendctl passwd NAME)\n",
      stderr);
}

// What the settings in force let in.
void AnnounceAccess() {
  if (AnonymousIsOn()) {
    AnnounceAnonymousWrite();
  } else {
    AnnounceNobodyCanLogIn();
  }
}

// A load that may write the hive back (a plain-text password made a digest, missing values
// filled in) holds the lock that vorsendctl holds while it changes the hive, so that a change
// cannot land between the read and the write and be overwritten by it.
class HiveChangeGuard {
 public:
  HiveChangeGuard() {
    std::string why;
    locked_ = platform::LockHiveChanges(&why);
    if (!locked_) std::fprintf(stderr, "vorsendd: %s; loading the hive without it\n", why.c_str());
  }
  ~HiveChangeGuard() {
    if (locked_) platform::UnlockHiveChanges();
  }
  HiveChangeGuard(const HiveChangeGuard&) = delete;
  HiveChangeGuard& operator=(const HiveChangeGuard&) = delete;

 private:
  bool locked_ = false;
};

// Loads the hive, refusing what cannot be read, and completes the file when it does not say
// what was loaded. A reload refuses a hive that has gone: what runs is kept, nothing is written.
SettingsLoadResult LoadAndComplete(bool reread) {
  HiveChangeGuard guard;
  if (reread) {
    platform::RegistryReload();
    const platform::HiveReadReport report = platform::RegistryReadReport();
    if (report.state == platform::HiveReadReport::State::kNoFile) {
      SettingsLoadResult gone;
      gone.refused = true;
      gone.problem = report.path + ": there is no such file";
      return gone;
    }
  }
  SettingsLoadResult loaded = LoadSettings(HiveProblems::kRefuse);
  if (!loaded.refused && loaded.file_differs) SaveSettings();
  return loaded;
}

}  // namespace

bool LoadSettingsAtStart() {
  const SettingsLoadResult loaded = LoadAndComplete(false);
  if (loaded.refused) {
    std::fprintf(stderr, "vorsendd: %s\n%s", loaded.problem.c_str(), RefusedHiveHint());
    return false;
  }
  AnnounceAccess();
  return true;
}

void ReloadSettings(LogTarget* log) {
  const int32_t serving_port = LoadSetting(ServerSettings.port);
  const bool anonymous_was_on = AnonymousIsOn();
  const SettingsLoadResult loaded = LoadAndComplete(true);
  if (loaded.refused) {
    LogMessage(log, u"reload refused: %s; the running settings are kept",
               platform::Utf8ToWide(loaded.problem).c_str());
    return;
  }
  LogMessage(log, u"settings reloaded from %s",
             platform::Utf8ToWide(platform::RegistryFilePath()).c_str());
  const int32_t port = LoadSetting(ServerSettings.port);
  if (port != serving_port) {
    LogMessage(log, u"port %d takes effect at the next start; serving on port %d until then", port,
               serving_port);
  }
  if (AnonymousIsOn() && !anonymous_was_on) AnnounceAnonymousWrite();
}
