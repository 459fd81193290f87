#include "vorsendctl/hive.h"

#include <cstdio>

#include "platform/device.h"
#include "platform/program_face.h"
#include "platform/registry.h"
#include "platform/threads.h"
#include "server/settings.h"

namespace {

constexpr char kServer[] = "vorsendd";
constexpr char kWindow[] = "vorsend";
// A holder that ended between the attempt to lock and the question who holds the lock: asked
// again this often, this many times.
constexpr int kVanishedHolderWaitMs = 20;
constexpr int kVanishedHolderAttempts = 50;

}  // namespace

std::string CtlHivePath() { return platform::RegistryFilePath(); }

bool CtlHiveExists() {
  return platform::RegistryReadReport().state != platform::HiveReadReport::State::kNoFile;
}

bool LoadCtlHive(std::string* problem) {
  if (!platform::DeviceDirectoryIsPrivate(problem)) return false;
  // The file as it is now, not as an earlier load of this process found it.
  platform::RegistryReload();
  SettingsLoadResult loaded = LoadSettings(HiveProblems::kRefuse);
  static bool warned = false;  // once, though a command may load the hive twice
  if (!loaded.refused && !loaded.warning.empty() && !warned) {
    platform::ReportToOperator("warning: " + loaded.warning);
    warned = true;
  }
  if (loaded.refused) *problem = std::move(loaded.problem);
  return !loaded.refused;
}

HiveChange::~HiveChange() { Release(); }

void HiveChange::Release() {
  if (locked_) platform::UnlockDeviceDirectory();
  locked_ = false;
  change_lock_.Release();
}

bool HiveChange::Begin(std::string* refusal) {
  if (!platform::MakeDeviceDirectory(refusal) || !platform::DeviceDirectoryIsPrivate(refusal)) {
    return false;
  }
  if (!change_lock_.Take(refusal)) return false;
  platform::DeviceLockHolder holder;
  for (int attempt = 0; attempt < kVanishedHolderAttempts; ++attempt) {
    switch (platform::LockDeviceDirectory(&holder, refusal)) {
      case platform::DeviceLockResult::kHeld:
        locked_ = true;
        return LoadCtlHive(refusal);
      case platform::DeviceLockResult::kError:
        return false;
      case platform::DeviceLockResult::kBusy:
        break;
    }
    if (holder.pid != 0) return HoldServer(holder, refusal) && LoadCtlHive(refusal);
    platform::Sleep(kVanishedHolderWaitMs);
  }
  *refusal = platform::DeviceBusyText(holder) + ": nothing was changed";
  return false;
}

bool HiveChange::HoldServer(const platform::DeviceLockHolder& holder, std::string* refusal) {
  const std::string busy = platform::DeviceBusyText(holder);
  if (holder.program == kWindow) {
    *refusal = busy +
               ", which saves its own settings when it ends: change them in its settings sheet, "
               "or quit it first";
    return false;
  }
  if (holder.program.empty()) {
    *refusal = busy + ", which this user may not inspect: nothing was changed (run vorsendctl as " +
               "that user or as root)";
    return false;
  }
  if (holder.program != kServer) {
    *refusal = busy + " (" + holder.executable +
               "), which is not vorsendd: nothing was changed and no process was signalled";
    return false;
  }
  // The process held is the one that holds the directory when, after it is held, the kernel
  // still names its id as the holder and it still runs vorsendd: its id cannot have passed to
  // another process meanwhile.
  std::string why;
  platform::DeviceLockHolder again;
  if (!server_.Open(holder.pid, &why) ||
      platform::QueryDeviceDirectoryUse(&again, &why) != platform::DeviceUse::kInUse ||
      again.pid != holder.pid || again.program != kServer || !server_.Alive(&why)) {
    *refusal = busy + ", which cannot be told to reload" + (why.empty() ? "" : ": " + why) +
               "; nothing was changed";
    server_ = platform::ProcessHandle();
    return false;
  }
  return true;
}

bool HiveChange::Commit(const std::string& done, std::string* error) {
  if (!SaveSettings()) {
    *error = "the hive " + CtlHivePath() + " cannot be written; nothing was changed";
    return false;
  }
  std::printf("%s\n", platform::EscapedText(done).c_str());
  std::fflush(stdout);
  Release();
  if (!server_running()) return true;
  const std::string server = "vorsendd (process " + std::to_string(server_.pid()) + ")";
  if (!server_.AskToReload(error)) {
    *error = "the hive is written, but " + server + " cannot be told to reload it: " + *error;
    return false;
  }
  std::printf("told %s to reload the settings\n", server.c_str());
  std::fflush(stdout);
  return true;
}
