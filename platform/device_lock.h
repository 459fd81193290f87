// One program per device directory: `vorsend` and `vorsendd` each hold a lock on the file "lock"
// in the device directory for as long as they run, so that two processes never save one hive over
// each other. The lock is an advisory whole-file record lock (fcntl F_SETLK), released by the
// kernel when the process ends in any way. A lock of this kind belongs to the process, so the
// kernel names its holder (F_GETLK): who holds the directory is never taken from what a file
// says. (It is also dropped by any close of the file in the holding process: this module alone
// opens it, and never again while it holds it.) The file itself stays, empty.
//
// vorsendctl takes the lock only for the time of one change of the hive, and asks who holds it
// without taking it. Changes of the hive wait for each other on a second lock (flock on the
// device directory, HiveChangeLock), so that two of them never read and write the hive at once.
//
// Thread contract: the main thread alone calls these; LockDeviceDirectory runs after DeviceStartup
// (or MakeDeviceDirectory) and before the settings are loaded.
#pragma once

#include <atomic>
#include <string>

namespace platform {

enum class DeviceLockResult {
  kHeld,   // this process holds the device directory now
  kBusy,   // another process holds it; `holder` says which
  kError,  // the lock file cannot be opened or locked; `error` says why
};

// The process that holds the device directory, as the kernel names it.
struct DeviceLockHolder {
  long pid = 0;            // 0 when the kernel gives none (a holder outside this PID namespace)
  std::string program;     // the file name of its executable ("vorsendd"); empty when it cannot be
                           // seen (another user's process, to a user other than root)
  std::string executable;  // the executable's path, as /proc shows it
};

// Takes the device directory. Never waits for the other holder. True at once when this process
// holds it already.
DeviceLockResult LockDeviceDirectory(DeviceLockHolder* holder, std::string* error);

// Gives up the lock LockDeviceDirectory took (nothing when it holds none).
void UnlockDeviceDirectory();

enum class DeviceUse {
  kFree,   // no process holds the device directory
  kInUse,  // a process holds it; `holder` says which
  kError,  // the lock file cannot be asked; `error` says why
};

// Who holds the device directory, without taking it (a missing lock file: nobody).
DeviceUse QueryDeviceDirectoryUse(DeviceLockHolder* holder, std::string* error);

// Holds the device directory's hive-change lock while it lives: no other program changes the hive
// meanwhile (vorsendctl for one change, vorsendd for a load that writes the file back).
class HiveChangeLock final {
 public:
  HiveChangeLock() = default;
  ~HiveChangeLock() { Release(); }
  HiveChangeLock(const HiveChangeLock&) = delete;
  HiveChangeLock& operator=(const HiveChangeLock&) = delete;

  // Waits until no other change of the hive is under way and takes the lock. False with the
  // reason in `*error`. With `give_up`, the wait also ends, false with an empty `*error`, once
  // that flag is set: whoever may open the device directory may hold the lock as long as it likes.
  bool Take(std::string* error, const std::atomic<bool>* give_up = nullptr);
  // Lets the next change go ahead (nothing when it holds none).
  void Release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;  // the device directory, flocked
};

// A line for the operator: "the device directory DIR is in use by vorsend (process 123)".
std::string DeviceBusyText(const DeviceLockHolder& holder);

}  // namespace platform
