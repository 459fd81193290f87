#include "vorsendd/settings.h"

#include <atomic>
#include <optional>
#include <string>

#include "platform/device_lock.h"
#include "platform/program_face.h"
#include "platform/registry.h"
#include "platform/wide_string.h"
#include "server/settings.h"
#include "server/tls_setup.h"
#include "vorsendd/command_line.h"

namespace {

// Anonymous sessions may write (the settings' default): whoever runs the server is told.
void AnnounceAnonymousWrite() {
  platform::ReportToOperator(
      "anonymous login is on: anyone may log in as \"anonymous\" and upload, rename and delete "
      "files; to turn it off: vorsendctl set anonym 0");
}

// What the server was started with: a reload changes neither.
int32_t g_serving_port = 0;
std::u16string g_serving_address;

bool AnonymousIsOn() { return LoadSetting(ServerSettings.anonym) != 0; }

// With anonymous login off and no account that may log in, the server serves nobody.
void AnnounceNobodyCanLogIn() {
  UserAccount accounts[kAccountSlots];
  CopyAccounts(accounts);
  for (const UserAccount& account : accounts) {
    if (account.enabled != 0 && account.id[0] != 0) return;
  }
  platform::ReportToOperator(
      "anonymous login is off and there is no account: nobody can log in until one is added "
      "(vorsendctl useradd NAME, then vorsendctl passwd NAME)");
}

// What the settings in force let in.
void AnnounceAccess() {
  if (AnonymousIsOn()) {
    AnnounceAnonymousWrite();
  } else {
    AnnounceNobodyCanLogIn();
  }
}

// Loads the hive, refusing what cannot be read, and completes the file when it does not say
// what was loaded. A reload refuses a hive that has gone: what runs is kept, nothing is written.
//
// The load that may write the hive back (a plain-text password made a digest, missing values
// filled in) holds the lock that vorsendctl holds while it changes the hive, so that a change
// cannot land between the read and the write and be overwritten by it. Nothing when `give_up`
// was set while it waited for that lock.
std::optional<SettingsLoadResult> LoadAndComplete(bool reread,
                                                  const std::atomic<bool>* give_up = nullptr) {
  platform::HiveChangeLock lock;
  std::string why;
  if (!lock.Take(&why, give_up)) {
    if (why.empty()) return std::nullopt;
    platform::ReportToOperator(why + "; loading the hive without it");
  }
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
  if (!loaded.refused && !loaded.warning.empty())
    platform::ReportToOperator("warning: " + loaded.warning);
  if (!loaded.refused && loaded.file_differs) SaveSettings();
  return loaded;
}

}  // namespace

bool LoadSettingsAtStart() {
  const SettingsLoadResult loaded = *LoadAndComplete(false);
  if (loaded.refused) {
    platform::ReportToOperator(loaded.problem);
    platform::ReportToOperator(RefusedHiveHint());
    return false;
  }
  AnnounceAccess();
  g_serving_port = LoadSetting(ServerSettings.port);
  g_serving_address = CopyTextSetting(&ServerSettingsRecord::listen);
  return true;
}

void ReloadSettings(LogTarget* log, const std::atomic<bool>* stop) {
  const bool anonymous_was_on = AnonymousIsOn();
  const std::optional<SettingsLoadResult> reloaded = LoadAndComplete(true, stop);
  if (!reloaded) return;  // the program stops
  const SettingsLoadResult& loaded = *reloaded;
  if (loaded.refused) {
    LogMessage(log, u"reload refused: %s; the running settings are kept",
               platform::Utf8ToWide(loaded.problem).c_str());
    return;
  }
  LogMessage(log, u"settings reloaded from %s",
             platform::Utf8ToWide(platform::RegistryFilePath()).c_str());
  const int32_t port = LoadSetting(ServerSettings.port);
  if (port != g_serving_port) {
    LogMessage(log, u"port %d takes effect at the next start; serving on port %d until then", port,
               g_serving_port);
  }
  const std::u16string address = CopyTextSetting(&ServerSettingsRecord::listen);
  if (address != g_serving_address) {
    LogMessage(log, u"listen \"%s\" takes effect at the next start; listening on \"%s\" until then",
               address.c_str(), g_serving_address.c_str());
  }
  if (AnonymousIsOn() && !anonymous_was_on) AnnounceAnonymousWrite();
  // The certificate is read again: a renewal needs no restart.
  const TlsSetup tls = SetUpTls();
  LogTlsSetup(log, tls);
  if (!tls.ok) {
    LogMessage(log, u"TLS certificate not reloaded: %s; the running one is kept",
               platform::Utf8ToWide(tls.problem).c_str());
  }
}
