#include "server/session_table.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/tls_server.h"
#include "server/settings.h"
#include "session/session.h"
#include "session/window_notice.h"

FtpSession* SessionTable[kSessionSlots];
platform::CriticalSection SessionTableLock;
platform::ManualResetEvent* ServerStopEvent = nullptr;

namespace {

std::atomic<uint32_t> g_next_session_number{1};

// The sessions in the table from `address` that have not logged in. SessionTableLock held.
int PreLoginSessionsFrom(const char* address) {
  int count = 0;
  for (const FtpSession* s : SessionTable) {
    if (s != nullptr && !s->logged_in_once && std::strcmp(s->client_address, address) == 0) {
      ++count;
    }
  }
  return count;
}

}  // namespace

FtpSession* NewSession(platform::SOCKET s, const platform::SocketAddress& peer) {
  FtpSession* session = new (std::nothrow) FtpSession;
  if (session == nullptr) return nullptr;
  session->receive_buffer = new (std::nothrow) char[kReceiveBufferBytes]();
  if (session->receive_buffer == nullptr) {
    delete session;
    return nullptr;
  }
  session->control_socket = s;
  // Replies are single short lines: each goes out at once (a 226 right after its 150 would
  // otherwise wait for the client's delayed acknowledgement).
  platform::SetNoDelay(s);
  session->number = g_next_session_number.fetch_add(1, std::memory_order_relaxed);
  platform::LocalAddress(s, &session->local_address);
  session->peer_address = peer;
  platform::FormatAddress(peer, session->client_address, sizeof(session->client_address));
  CopyFolder(session->current_directory, kPathUnits);
  return session;
}

SessionEntry EnterSession(FtpSession* session) {
  platform::CriticalSectionLock lock(SessionTableLock);
  if (PreLoginSessionsFrom(session->client_address) >= kPreLoginSlotsPerAddress) {
    return SessionEntry::kAddressFull;
  }
  for (int i = 0; i < kSessionSlots; ++i) {
    if (SessionTable[i] == nullptr) {
      SessionTable[i] = session;
      session->slot = i;
      return SessionEntry::kEntered;
    }
  }
  return SessionEntry::kTableFull;
}

void NoteLoggedIn(FtpSession* session) {
  platform::CriticalSectionLock lock(SessionTableLock);
  session->logged_in_once = true;
}

void LeaveSessionTable(FtpSession* session) {
  platform::CriticalSectionLock lock(SessionTableLock);
  if (session->slot >= 0 && SessionTable[session->slot] == session) {
    SessionTable[session->slot] = nullptr;
  }
  session->slot = -1;
}

void RemoveSession(FtpSession* session) {
  LeaveSessionTable(session);
  delete[] session->receive_buffer;
  session->receive_buffer = nullptr;
  if (session->passive_socket != platform::INVALID_SOCKET) {
    platform::CloseSocket(session->passive_socket);
    session->passive_socket = platform::INVALID_SOCKET;
  }
}

void FreeSession(FtpSession* session) {
  delete[] session->receive_buffer;
  delete session;
}

void EndSession(FtpSession* session) {
  // The slot first: once the client sees the connection close, it may connect again at once.
  RemoveSession(session);
  // A protected control connection ends with its close_notify.
  platform::TlsEnd(session->control_tls, true);
  session->control_tls = nullptr;
  platform::CloseSocket(session->control_socket);
  session->control_socket = platform::INVALID_SOCKET;
  // Only now does the user log no longer hold the session: a window that refreshed on an
  // earlier notice would keep showing it until the next one.
  PostSessionEnded();
  FreeSession(session);
}
