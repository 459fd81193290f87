#include "platform/message_loop.h"

#include "platform/process_signals.h"

namespace platform {

void MessageLoop::Post(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  bool was_empty;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    was_empty = queue_.empty();
    queue_.push_back(Message{message, wparam, lparam});
  }
  // The owner takes every queued message before it waits again, so only the first needs a wake.
  if (was_empty) ready_.notify_one();
}

Message MessageLoop::Get() {
  std::unique_lock<std::mutex> lock(mutex_);
  ready_.wait(lock, [this] { return !queue_.empty(); });
  Message m = queue_.front();
  queue_.pop_front();
  return m;
}

void BlockStopSignals() {
  BlockProcessSignals({ProcessSignal::kInterrupt, ProcessSignal::kTerminate});
}

bool WatchStopSignals(MessageTarget* target, uint32_t message) {
  return WatchProcessSignals(
      target, {{ProcessSignal::kInterrupt, message}, {ProcessSignal::kTerminate, message}});
}

}  // namespace platform
