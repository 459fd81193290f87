// vorsendd's side of the settings: the load at start, the reload on SIGHUP, and what it tells the
// operator about them. A hive with a problem is refused at start and at a reload alike; the hive
// is written only after a load that the file does not say yet.
//
// Thread contract: the main thread only.
#pragma once

#include <atomic>

#include "eventlog/log_queue.h"

// Loads the settings at start, completes the file when it does not say what was loaded, and
// announces anonymous write access. False when the hive is refused (said on standard error; the
// file is left as it is).
bool LoadSettingsAtStart();

// Reads the hive file again and puts its settings in force for what reads them next; the outcome
// (reloaded, refused and why, a port that waits for the next start) goes to `log`. A refused
// hive leaves the running settings as they are. While it waits for a change of the hive under
// way, a set `stop` ends the reload with nothing loaded.
void ReloadSettings(LogTarget* log, const std::atomic<bool>* stop);
