// The table of live sessions, a session's lifetime (made, entered in the table, removed, freed),
// and the stop signal that every session thread watches.
//
// Thread contract: SessionTable is guarded by SessionTableLock. A session is made and entered by
// the accept thread, then removed and freed by its own session thread (or by the accept thread
// when its thread cannot start).
#pragma once

#include "platform/sockets.h"
#include "platform/threads.h"

struct FtpSession;

constexpr int kSessionSlots = 25;

extern FtpSession* SessionTable[kSessionSlots];  // guarded by SessionTableLock
extern platform::CriticalSection SessionTableLock;
// Created by InitServer and never freed; set by StopServer.
extern platform::ManualResetEvent* ServerStopEvent;

// A new record for the connection `s` from `peer`, with its receive buffer, its number and the
// login directory; null when memory runs out (`s` is then the caller's to close).
FtpSession* NewSession(platform::SOCKET s, const platform::SocketAddress& peer);
// Takes the first free slot of the table for `session`; false when all are taken.
bool EnterSession(FtpSession* session);
// Clears the session's table slot, frees its receive buffer and closes its passive listener.
void RemoveSession(FtpSession* session);
// Frees the record (and its receive buffer, if still held). The control socket is not closed.
void FreeSession(FtpSession* session);
// The end of a session thread: closes the control socket, removes the session, posts the
// refresh notice and frees the record.
void EndSession(FtpSession* session);
