#include "server/listener.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/lan_announcement.h"
#include "platform/sockets.h"
#include "platform/threads.h"
#include "platform/wide_string.h"
#include "server/control_connection.h"
#include "server/session_table.h"
#include "server/settings.h"
#include "session/replies.h"
#include "session/reply_codes.h"
#include "session/server_log.h"
#include "session/session.h"

std::atomic<int32_t> ServerRunning{0};

namespace {

std::atomic<uint16_t> g_listening_port{0};
std::atomic<int> g_live_threads{0};

// The accept thread's lifetime, so that a new start never runs beside an old loop.
std::mutex g_accept_mutex;
std::condition_variable g_accept_ended;
bool g_accept_running = false;  // guarded by g_accept_mutex

// Connections waiting to be accepted. A queue of one overflows as soon as a few clients connect
// at once: the kernel then drops their handshakes and they wait seconds for a retry.
constexpr int kListenBacklog = 64;

// Answers a connection that finds no slot it may take, and lets it go.
void RefuseConnection(FtpSession* session, const char* why) {
  SendRefusal(session, reply::kServiceNotAvailable, why);
  platform::CloseSocket(session->control_socket);
  FreeSession(session);
}

void SessionThreadEntry(void* p) {
  SessionThread(static_cast<FtpSession*>(p));
  g_live_threads.fetch_sub(1, std::memory_order_acq_rel);
}

}  // namespace

int InitServer(LogTarget* log_target) {
  platform::SocketStartup();
  SetServerLogTarget(log_target);
  {
    platform::CriticalSectionLock lock(SessionTableLock);
    for (FtpSession*& slot : SessionTable) slot = nullptr;
  }
  if (ServerStopEvent == nullptr) ServerStopEvent = new (std::nothrow) platform::ManualResetEvent;
  return ServerStopEvent != nullptr && ServerStopEvent->valid();
}

int StartServer(int32_t port) {
  if (ServerStopEvent == nullptr) return 0;
  {
    // An accept thread from an earlier start: make sure it has seen the stop and ended. It wakes
    // on the event at once, so this wait is short.
    std::unique_lock<std::mutex> lock(g_accept_mutex);
    if (g_accept_running) {
      ServerStopEvent->Set();
      if (!g_accept_ended.wait_for(lock, std::chrono::seconds(3),
                                   [] { return !g_accept_running; })) {
        return 0;
      }
    }
  }
  ServerStopEvent->Reset();
  // The address to listen on: every one (IPv4 and IPv6 on one socket), or the one the settings
  // name.
  platform::SocketAddress where;
  const std::u16string listen = CopyTextSetting(&ServerSettingsRecord::listen);
  const bool one_address =
      !listen.empty() && platform::ParseAddress(platform::WideToUtf8(listen).c_str(), &where);
  const platform::SOCKET s = platform::OpenListeningSocket(one_address ? &where : nullptr);
  if (s == platform::INVALID_SOCKET) return 0;
  const uint16_t port16 = static_cast<uint16_t>(port & 0xFFFF);
  if (!platform::BindListeningSocket(s, one_address ? &where : nullptr,
                                     platform::HostToNetwork16(port16))) {
    LogMessage(ServerLogTarget(), u"Cannot bind to port");
    platform::CloseSocket(s);
    return 0;
  }
  if (!platform::Listen(s, kListenBacklog)) {
    LogMessage(ServerLogTarget(), u"Cannot listen at port");
    platform::CloseSocket(s);
    return 0;
  }
  platform::SocketAddress bound;
  platform::LocalAddress(s, &bound);
  {
    std::lock_guard<std::mutex> lock(g_accept_mutex);
    g_accept_running = true;
  }
  g_live_threads.fetch_add(1, std::memory_order_acq_rel);
  if (!platform::CreateThreadDetached(AcceptThread,
                                      reinterpret_cast<void*>(static_cast<intptr_t>(s)))) {
    g_live_threads.fetch_sub(1, std::memory_order_acq_rel);
    {
      std::lock_guard<std::mutex> lock(g_accept_mutex);
      g_accept_running = false;
    }
    platform::CloseSocket(s);
    return 0;
  }
  g_listening_port.store(platform::NetworkToHost16(bound.port), std::memory_order_release);
  ServerRunning.store(1, std::memory_order_release);
  return 1;
}

void AnnounceServer() {
  const uint16_t port = g_listening_port.load(std::memory_order_acquire);
  if (ServerRunning.load(std::memory_order_acquire) == 0 || port == 0) return;
  platform::AnnounceFtpService(port, [](std::u16string_view line) {
    LogMessage(ServerLogTarget(), u"%s", std::u16string(line));
  });
}

void StopServer() {
  platform::WithdrawFtpService();
  ServerRunning.store(0, std::memory_order_release);
  if (ServerStopEvent != nullptr) ServerStopEvent->Set();
}

void AcceptThread(void* listening_socket) {
  const platform::SOCKET listener =
      static_cast<platform::SOCKET>(reinterpret_cast<intptr_t>(listening_socket));
  while (ServerStopEvent != nullptr) {
    if (ServerStopEvent->IsSet()) break;
    const platform::WaitResult ready = platform::WaitReadable(listener, 1000, ServerStopEvent);
    if (ready != platform::WaitResult::kReadable) continue;
    platform::SocketAddress peer;
    platform::AcceptFailure failure;
    const platform::SOCKET s = platform::Accept(listener, &peer, &failure);
    if (s == platform::INVALID_SOCKET) {
      // A connection reset before it was taken is no failure of the listener, and running out of
      // descriptors passes as sessions end.
      if (failure == platform::AcceptFailure::kGone) continue;
      if (failure == platform::AcceptFailure::kBusy) {
        platform::Sleep(100);
        continue;
      }
      break;
    }
    FtpSession* session = NewSession(s, peer);
    if (session == nullptr) {
      platform::CloseSocket(s);
      continue;
    }
    const SessionEntry entry = EnterSession(session);
    if (entry != SessionEntry::kEntered) {
      RefuseConnection(session, entry == SessionEntry::kAddressFull
                                    ? "Too many connections from your address, try again later."
                                    : "Too many connections, try again later.");
      continue;
    }
    g_live_threads.fetch_add(1, std::memory_order_acq_rel);
    if (!platform::CreateThreadDetached(SessionThreadEntry, session)) {
      g_live_threads.fetch_sub(1, std::memory_order_acq_rel);
      platform::CloseSocket(s);
      RemoveSession(session);
      FreeSession(session);
    }
  }
  platform::CloseSocket(listener);
  g_listening_port.store(0, std::memory_order_release);
  {
    std::lock_guard<std::mutex> lock(g_accept_mutex);
    g_accept_running = false;
    g_accept_ended.notify_all();
  }
  // Last: once the count drops, nothing of this thread touches the engine's globals.
  g_live_threads.fetch_sub(1, std::memory_order_acq_rel);
}

uint16_t ListeningPort() { return g_listening_port.load(std::memory_order_acquire); }

int LiveServerThreads() { return g_live_threads.load(std::memory_order_acquire); }
