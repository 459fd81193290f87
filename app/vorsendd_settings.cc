/*
 * Brings the settings from the hive into the running daemon, once at the start and again on each
 * reload. Both paths refuse a hive with problems, write the file back only when the load says it
 * differs, and warn on standard error about anonymous write access. A refusal stops the start, but
 * a reload then returns early.
 */
#include "app/vorsendd_settings.h"

#include <cstdio>
#include <string>

#include "app/vorsendd_command_line.h"
#include "platform/registry.h"
#include "platform/wide_string.h"
#include "server/settings.h"

namespace {

// Anonymous sessions may write (the settings' default): whoever runs the server is told.
void AnnounceAnonymousWrite() {
  std::fputs(
      "vorsendd: anonymous login is on: anyone may log in as \"anonymous\" and upload, rename "
      "and delete files; to turn it off: vorsendctl set anonym 0\n",
      stderr);
}

bool AnonymousIsOn() { return LoadSetting(ServerSettings.anonym) != 0; }

}  // namespace

bool LoadSettingsAtStart() {
  const SettingsLoadResult loaded = LoadSettings(HiveProblems::kRefuse);
  // Returning before SaveSettings leaves a refused file as the operator wrote it.
  if (loaded.refused) {
    std::fprintf(stderr, "vorsendd: %s\n%s", loaded.problem.c_str(), RefusedHiveHint());
    return false;
  }
  if (loaded.file_differs) SaveSettings();
  if (AnonymousIsOn()) AnnounceAnonymousWrite();
  return true;
}

void ReloadSettings(LogTarget* log) {
  const int32_t serving_port = LoadSetting(ServerSettings.port);
  // Read before the load replaces the live value: the warning below is for a change from off to
  // on, so a reload that finds it still on stays quiet.
  const bool anonymous_was_on = AnonymousIsOn();
  platform::RegistryReload();
  const SettingsLoadResult loaded = LoadSettings(HiveProblems::kRefuse);
  if (loaded.refused) {
    LogMessage(log, u"reload refused: %s; the running settings are kept",
               platform::Utf8ToWide(loaded.problem).c_str());
    return;
  }
  if (loaded.file_differs) SaveSettings();
  // The temporary wide string lives until the end of the full expression, long enough for
  // LogMessage to read its pointer.
  LogMessage(log, u"settings reloaded from %s",
             platform::Utf8ToWide(platform::RegistryFilePath()).c_str());
  const int32_t port = LoadSetting(ServerSettings.port);
  if (port != serving_port) {
    LogMessage(log, u"port %d takes effect at the next start; serving on port %d until then", port,
               serving_port);
  }
  if (AnonymousIsOn() && !anonymous_was_on) AnnounceAnonymousWrite();
}
