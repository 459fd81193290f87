/*
 * Keeps the one log target that all sessions share and labels a session's texts with their origin.
 */
#include "session/server_log.h"

#include <atomic>
#include <cstring>

#include "session/session.h"

namespace {

std::atomic<LogTarget*> g_log_target{nullptr};

}  // namespace

LogTarget* ServerLogTarget() { return g_log_target.load(std::memory_order_acquire); }

void SetServerLogTarget(LogTarget* log_target) {
  // Pairs with the acquire load in ServerLogTarget: a thread that sees this pointer also sees what
  // was written to the target before the store.
  g_log_target.store(log_target, std::memory_order_release);
}

LogOrigin SessionOrigin(const FtpSession* session) {
  LogOrigin origin;
  origin.connection = session->number;
  // The address is written before the session's thread starts and never changes.
  const size_t length = strnlen(session->client_address, sizeof(origin.address) - 1);
  std::memcpy(origin.address, session->client_address, length);
  return origin;
}
