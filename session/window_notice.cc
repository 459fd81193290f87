/*
 * Posts the same refresh command for both events, so the receiving window cannot tell them apart
 * by the message.
 */
#include "session/window_notice.h"

#include <atomic>

namespace {

std::atomic<platform::MessageTarget*> g_refresh_window{nullptr};

void PostRefresh() {
  // Loaded once, so the pointer tested is the one used; with no window registered the notice is
  // dropped.
  if (platform::MessageTarget* w = g_refresh_window.load(std::memory_order_acquire)) {
    w->Post(platform::WM_COMMAND, kRefreshDisplaysCommand, 0);
  }
}

}  // namespace

void RegisterRefreshWindow(platform::MessageTarget* window) {
  g_refresh_window.store(window, std::memory_order_release);
}

void PostSessionEnded() { PostRefresh(); }

void PostTransferProgress() { PostRefresh(); }
