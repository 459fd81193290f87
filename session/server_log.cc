#include "session/server_log.h"

#include <atomic>

namespace {

std::atomic<LogTarget*> g_log_target{nullptr};

}  // namespace

LogTarget* ServerLogTarget() { return g_log_target.load(std::memory_order_acquire); }

void SetServerLogTarget(LogTarget* log_target) {
  g_log_target.store(log_target, std::memory_order_release);
}
