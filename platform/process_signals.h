// The process signals a program answers (stop, reload) as messages: the signals are blocked in
// every thread, and one watching thread takes each as it arrives and posts the message given for
// it to a message target (a message loop, a window).
//
// Thread contract: BlockProcessSignals first thing in main, before any thread starts, so that
// every thread inherits the mask; WatchProcessSignals once, from any thread, afterwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/messages.h"

namespace platform {

enum class ProcessSignal {
  kInterrupt,  // SIGINT: Ctrl+C in a terminal
  kTerminate,  // SIGTERM: the service manager's or kill's stop
  kHangUp,     // SIGHUP: a reload (systemctl reload), or the terminal closed
};

// A signal and the message to post when it arrives (wparam and lparam 0).
//
// With `pending` the signals are merged: the message is posted only when the flag was clear, and
// the flag is then set; the receiver clears it as it starts the work the message asks for. Signals
// that arrive faster than the work is done thus leave one message waiting at most, and a signal
// during the work one more run of it, so none is lost.
struct SignalMessage {
  ProcessSignal signal;
  uint32_t message;
  std::atomic<bool>* pending = nullptr;
};

// Blocks `signals` in the calling thread and every thread it starts afterwards.
void BlockProcessSignals(std::initializer_list<ProcessSignal> signals);
// Starts a thread that posts each arriving signal's message to `target`. The signals must have
// been blocked. False when the thread cannot be started.
bool WatchProcessSignals(MessageTarget* target, std::vector<SignalMessage> messages);

}  // namespace platform
