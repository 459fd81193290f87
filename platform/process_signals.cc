/*
 * Turns process signals into messages. BlockProcessSignals masks them, then WatchProcessSignals
 * hands a heap-allocated Watch to a detached thread, where WatchThread collects each signal with
 * sigwait and posts its message. The mask must come first, or a signal can take its default action
 * in a thread that leaves it unblocked.
 */
#include "platform/process_signals.h"

#include <pthread.h>
#include <signal.h>

#include <utility>

#include "platform/threads.h"

namespace platform {
namespace {

int SignalNumber(ProcessSignal signal) {
  switch (signal) {
    case ProcessSignal::kInterrupt:
      return SIGINT;
    case ProcessSignal::kTerminate:
      return SIGTERM;
    case ProcessSignal::kHangUp:
      return SIGHUP;
  }
  return SIGTERM;
}

struct Watch {
  MessageTarget* target;
  std::vector<SignalMessage> messages;
};

// Takes ownership of the Watch behind `p`. The loop has no exit, so `target` must stay valid as
// long as the process runs.
void WatchThread(void* p) {
  const Watch watch = std::move(*static_cast<Watch*>(p));
  delete static_cast<Watch*>(p);
  sigset_t set;
  sigemptyset(&set);
  for (const SignalMessage& m : watch.messages) sigaddset(&set, SignalNumber(m.signal));
  while (true) {
    int number = 0;
    if (sigwait(&set, &number) != 0) continue;
    for (const SignalMessage& m : watch.messages) {
      if (SignalNumber(m.signal) != number) continue;
      // The exchange returns the old flag: true means an earlier message has not been taken up
      // yet, and this signal merges into it.
      if (m.pending != nullptr && m.pending->exchange(true, std::memory_order_acq_rel)) continue;
      watch.target->Post(m.message, 0, 0);
    }
  }
}

}  // namespace

void BlockProcessSignals(std::initializer_list<ProcessSignal> signals) {
  sigset_t set;
  sigemptyset(&set);
  for (ProcessSignal s : signals) sigaddset(&set, SignalNumber(s));
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool WatchProcessSignals(MessageTarget* target, std::vector<SignalMessage> messages) {
  Watch* watch = new Watch{target, std::move(messages)};
  if (!CreateThreadDetached(WatchThread, watch)) {
    delete watch;
    return false;
  }
  return true;
}

}  // namespace platform
