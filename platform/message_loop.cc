#include "platform/message_loop.h"

#include <pthread.h>
#include <signal.h>

#include "platform/threads.h"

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

namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

struct Watch {
  MessageTarget* target;
  uint32_t message;
};

void WatchThread(void* p) {
  const Watch watch = *static_cast<Watch*>(p);
  delete static_cast<Watch*>(p);
  const sigset_t set = StopSignals();
  while (true) {
    int signal_number = 0;
    if (sigwait(&set, &signal_number) == 0) watch.target->Post(watch.message, 0, 0);
  }
}

}  // namespace

void BlockStopSignals() {
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool WatchStopSignals(MessageTarget* target, uint32_t message) {
  Watch* watch = new Watch{target, message};
  if (!CreateThreadDetached(WatchThread, watch)) {
    delete watch;
    return false;
  }
  return true;
}

}  // namespace platform
