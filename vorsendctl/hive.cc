#include "vorsendctl/hive.h"

#include <cstdio>

#include "platform/device.h"
#include "platform/device_lock.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/threads.h"
#include "server/settings.h"

namespace {

constexpr char kProgram[] = "vorsendctl";
// A holder that has locked the directory but not yet written its name: asked again this often,
// this many times.
constexpr int kUnnamedHolderWaitMs = 20;
constexpr int kUnnamedHolderAttempts = 100;

}  // namespace

std::string CtlHivePath() { return platform::RegistryFilePath(); }

bool CtlHiveExists() {
  return platform::RegistryReadReport().state != platform::HiveReadReport::State::kNoFile;
}

bool LoadCtlHive(std::string* problem) {
  // The file as it is now, not as an earlier load of this process found it.
  platform::RegistryReload();
  SettingsLoadResult loaded = LoadSettings(HiveProblems::kRefuse);
  if (loaded.refused) *problem = std::move(loaded.problem);
  return !loaded.refused;
}

HiveChange::~HiveChange() {
  if (locked_) platform::UnlockDeviceDirectory();
  platform::UnlockHiveChanges();
}

bool HiveChange::Begin(std::string* refusal) {
  if (!platform::MakeDeviceDirectory(refusal)) return false;
  if (!platform::LockHiveChanges(refusal)) return false;
  platform::DeviceLockHolder holder;
  for (int attempt = 0; attempt < kUnnamedHolderAttempts; ++attempt) {
    switch (platform::LockDeviceDirectory(kProgram, &holder, refusal)) {
      case platform::DeviceLockResult::kHeld:
        locked_ = true;
        return LoadCtlHive(refusal);
      case platform::DeviceLockResult::kError:
        return false;
      case platform::DeviceLockResult::kBusy:
        break;
    }
    if (holder.program == "vorsend") {
      *refusal = platform::DeviceBusyText(holder) +
                 ", which saves its own settings when it ends: change them in its settings sheet, "
                 "or quit it first";
      return false;
    }
    if (holder.program == "vorsendd" && holder.pid > 0) {
      std::string why;
      if (!platform::MaySignalProcess(holder.pid, &why)) {
        *refusal = platform::DeviceBusyText(holder) + ", which cannot be told to reload: " + why;
        return false;
      }
      server_pid_ = holder.pid;
      return LoadCtlHive(refusal);
    }
    // The holder has not named itself yet (or is a vorsendctl of another version).
    platform::Sleep(kUnnamedHolderWaitMs);
  }
  *refusal = platform::DeviceBusyText(holder);
  return false;
}

bool HiveChange::Commit(const std::string& done, std::string* error) {
  if (!SaveSettings()) {
    *error = "the hive " + CtlHivePath() + " cannot be written; nothing was changed";
    return false;
  }
  std::printf("%s\n", done.c_str());
  if (server_pid_ != 0) {
    if (!platform::AskProcessToReload(server_pid_, error)) {
      *error = "the hive is written, but vorsendd (process " + std::to_string(server_pid_) +
               ") cannot be told to reload it: " + *error;
      return false;
    }
    std::printf("told vorsendd (process %ld) to reload the settings\n", server_pid_);
  }
  std::fflush(stdout);
  return true;
}
