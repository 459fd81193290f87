// One program per device directory: `vorsend` and `vorsendd` each hold a lock on the file "lock"
// in the device directory for as long as they run, so that two processes never save one hive over
// each other. The lock is an advisory whole-file lock (fcntl, on the open file description),
// released by the kernel when the process ends in any way; the file itself stays and names the last
// holder.
//
// vorsendctl takes the lock only for the time of one change of the hive, and asks who holds it
// without taking it. Its changes wait for each other on a second lock (flock on the device
// directory), so that two of them never read and write the hive at once.
//
// Thread contract: the main thread alone calls these; LockDeviceDirectory runs after DeviceStartup
// (or MakeDeviceDirectory) and before the settings are loaded.
#pragma once

#include <string>

namespace platform {

enum class DeviceLockResult {
  kHeld,   // this process holds the device directory now
  kBusy,   // another process holds it; `holder` says which
  kError,  // the lock file cannot be opened or locked; `error` says why
};

struct DeviceLockHolder {
  std::string program;  // "vorsend" or "vorsendd" (empty when the file did not say)
  long pid = 0;         // 0 when the file did not say
};

// Takes the device directory for `program` (written into the lock file with the process id).
// Never waits for the other holder.
DeviceLockResult LockDeviceDirectory(const std::string& program, DeviceLockHolder* holder,
                                     std::string* error);

// Gives up the lock LockDeviceDirectory took (nothing when it holds none).
void UnlockDeviceDirectory();

enum class DeviceUse {
  kFree,   // no process holds the device directory
  kInUse,  // a process holds it; `holder` says which
  kError,  // the lock file cannot be asked; `error` says why
};

// Who holds the device directory, without taking it (a missing lock file: nobody).
DeviceUse QueryDeviceDirectoryUse(DeviceLockHolder* holder, std::string* error);

// Waits until no other change of the hive is under way and holds that until UnlockHiveChanges or
// the end of the process. False with the reason in `*error`.
bool LockHiveChanges(std::string* error);
void UnlockHiveChanges();

// A line for the operator: "the device directory DIR is in use by vorsend (process 123)".
std::string DeviceBusyText(const DeviceLockHolder& holder);

}  // namespace platform
