// The end of the engine when the program itself ends (vorsendd on a signal, the window program
// when it closes), as opposed to StopServer, the operator's stop, which lets transfers finish.
//
// Thread contract: called by the controlling thread that calls StartServer and StopServer, after
// InitServer; it blocks that thread for at most `wait_ms`.
#pragma once

// How long ShutdownServer waits for the session threads by default.
constexpr int kShutdownWaitMs = 3000;

// Aborts every transfer in progress (an upload's temporary file is removed and its target keeps
// its old content; a download or listing ends with 426), stops the server as StopServer does (the
// listener closes, idle sessions close their connections), and waits until every accept and
// session thread has ended, at most `wait_ms`. Returns 1 when they all ended, 0 when some were
// still running at the deadline. Call SaveSettings afterwards.
//
// After a return of 1 the engine is as after StopServer: a later StartServer serves transfers
// again. After 0 transfers stay aborted, so the threads still running end without touching a
// file; the program should just exit.
int ShutdownServer(int wait_ms = kShutdownWaitMs);
