#include "fileservice/transfer_abort.h"

#include <mutex>

namespace {

std::mutex g_register_lock;
AbortableConnection* g_registered = nullptr;  // guarded by g_register_lock

// Made with the program, so that its descriptor is there before the first transfer.
platform::ManualResetEvent g_abort_event;

}  // namespace

AbortableConnection::AbortableConnection(platform::SOCKET data) : data_(data) {
  std::lock_guard<std::mutex> lock(g_register_lock);
  next_ = g_registered;
  g_registered = this;
  registered_ = true;
}

void AbortableConnection::Release() {
  std::lock_guard<std::mutex> lock(g_register_lock);
  if (!registered_) return;
  for (AbortableConnection** link = &g_registered; *link != nullptr; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
  registered_ = false;
}

void AbortTransfers() {
  g_abort_event.Set();
  // A connection registered after this point finds the event set at its next chunk.
  std::lock_guard<std::mutex> lock(g_register_lock);
  for (AbortableConnection* c = g_registered; c != nullptr; c = c->next_) {
    platform::ShutdownBoth(c->data_);
  }
}

void AllowTransfers() { g_abort_event.Reset(); }

bool TransfersAborted() { return g_abort_event.IsSet(); }

const platform::ManualResetEvent* TransferAbortEvent() { return &g_abort_event; }
