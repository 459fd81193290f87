// The engine room: socket start-up, the listening socket and its accept thread, which starts a
// session thread for every connection it enters in the session table.
//
// Thread contract: InitServer, StartServer and StopServer are called by one controlling thread
// (the window's, or vorsendd's main thread) and never wait for a session thread. ServerRunning is
// read from any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "eventlog/log_queue.h"

extern std::atomic<int32_t> ServerRunning;

// Starts the socket library, remembers the log target, clears the session table and creates
// ServerStopEvent. Returns nonzero when the event exists.
int InitServer(LogTarget* log_target);

// Opens the listening socket on `port` (the low 16 bits) at the address of the "listen" setting
// (every address, IPv4 and IPv6, when it is empty) and starts the accept thread: 1 when
// listening, 0 when not ("Cannot bind to port" / "Cannot listen at port" are logged). An accept
// thread left from an earlier start has ended before the new one starts.
int StartServer(int32_t port);
// Announces the listening server on the local network (platform/lan_announcement.h); the
// program calls it once it has said that it is ready, so that a line saying no announcement is
// possible comes after the ready line. StopServer withdraws it.
void AnnounceServer();
// Withdraws the announcement, clears ServerRunning and signals ServerStopEvent; does not wait.
void StopServer();

// The accept loop; the thread's argument is its listening socket.
void AcceptThread(void* listening_socket);

// The port the listener is bound to (network order converted), 0 when not listening. For tests
// and vorsendd, which may ask for port 0.
uint16_t ListeningPort();

// Number of accept and session threads alive; for tests.
int LiveServerThreads();
