// Undoing what a run sets up — servers, temporary directories, the system account — whichever
// way the run ends: normally, by an exception, by SIGINT/SIGTERM/SIGHUP, or by the time limit.
//
// Thread contract: every function is safe from any thread. Actions run once, newest first.
#pragma once

#include <chrono>
#include <functional>

namespace bench {

// Registers an action; returns its id.
int AddCleanup(std::function<void()> action);
// Runs one action now (a server stopped early) and forgets it.
void RunCleanup(int id);
// Runs every registered action.
void RunAllCleanups();

// Blocks the stop signals in the calling thread (call it first in main, before any thread
// starts, so that every thread inherits the mask) and starts a thread that waits for them or
// for `limit` to pass; either one runs every cleanup and ends the process (status 130 for a
// signal, 2 for the time limit).
void WatchStopSignalsAndTime(std::chrono::seconds limit);

}  // namespace bench
