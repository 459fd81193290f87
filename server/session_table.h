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
// The slots that the connections of one client address may hold before they have logged in, so
// that one client reconnecting as fast as it is closed never keeps everyone else out.
constexpr int kPreLoginSlotsPerAddress = 8;

extern FtpSession* SessionTable[kSessionSlots];  // guarded by SessionTableLock
extern platform::CriticalSection SessionTableLock;
// Created by InitServer and never freed; set by StopServer.
extern platform::ManualResetEvent* ServerStopEvent;

// A new record for the connection `s` from `peer`, with its receive buffer, its number and the
// login directory; null when memory runs out (`s` is then the caller's to close).
FtpSession* NewSession(platform::SOCKET s, const platform::SocketAddress& peer);
enum class SessionEntry {
  kEntered,      // the session holds a slot
  kTableFull,    // every slot is taken
  kAddressFull,  // its address already holds kPreLoginSlotsPerAddress slots without a login
};
// Takes the first free slot of the table for the new `session`, unless the table or the share of
// its client address is full.
SessionEntry EnterSession(FtpSession* session);
// Records that the session has logged in: from now on it no longer counts against its address's
// share. Under the table's lock, where the accept thread counts.
void NoteLoggedIn(FtpSession* session);
// Gives the session's slot back, before its thread ends the connection: a client that reconnects
// at once finds it free. The session stays the caller's; RemoveSession still does the rest.
void LeaveSessionTable(FtpSession* session);
// Clears the session's table slot, frees its receive buffer and closes its passive listener.
void RemoveSession(FtpSession* session);
// Frees the record (and its receive buffer, if still held). The control socket is not closed.
void FreeSession(FtpSession* session);
// The end of a session thread: removes the session, closes the control socket, posts the refresh
// notice and frees the record.
void EndSession(FtpSession* session);
