// The hive as vorsendctl reads and changes it. A change is made while no other vorsendctl changes
// the hive and no one else can take the device directory: vorsendctl holds the directory itself
// for the time of the change, or vorsendd holds it and is told to reload the hive afterwards. While
// the window program holds it, a change is refused: it saves its own settings when it ends.
//
// Thread contract: the main thread alone.
#pragma once

#include <string>

#include "platform/device_lock.h"
#include "platform/processes.h"

// Loads ServerSettings from the hive as the file is now; a hive that cannot be read, or that holds
// a value out of its bounds, is refused: false with the reason (naming the file and the line) in
// `*problem`, the file left as it is.
bool LoadCtlHive(std::string* problem);

// Whether the hive file exists, as the latest read of it found (reading it when none has yet).
bool CtlHiveExists();

// The hive file's path, for the operator.
std::string CtlHivePath();

// One change of the hive. vorsendd is told to reload only after this process has let go of the
// hive-change lock, which vorsendd's reload takes: told earlier, the reload would wait for this
// process to end.
class HiveChange final {
 public:
  HiveChange() = default;
  ~HiveChange();
  HiveChange(const HiveChange&) = delete;
  HiveChange& operator=(const HiveChange&) = delete;

  // Creates the device directory when missing, waits for any other change, and takes the device
  // directory or finds vorsendd holding it; then loads the hive afresh. False with the refusal in
  // `*refusal` (nothing is changed then).
  bool Begin(std::string* refusal);

  // Writes ServerSettings to the hive, lets go of the locks and, when vorsendd holds the device
  // directory, tells it to reload. Says what it did on standard output (after `done`, a line of
  // the caller's). False with the reason in `*error`.
  bool Commit(const std::string& done, std::string* error);

  // Whether vorsendd holds the device directory (and is told to reload at the commit).
  bool server_running() const { return server_.pid() != 0; }

 private:
  // Whether `holder` is a vorsendd that may be told to reload, held in `server_`; false with the
  // refusal, naming what was found, in `*refusal`.
  bool HoldServer(const platform::DeviceLockHolder& holder, std::string* refusal);
  void Release();

  platform::HiveChangeLock change_lock_;
  bool locked_ = false;  // this process holds the device directory
  platform::ProcessHandle server_;
};
