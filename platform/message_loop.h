// A message queue with a blocking get, for a program without a window (vorsendd): the engine posts
// to it from any thread and the main thread handles the messages in order.
//
// Thread contract: Post from any thread; Get from the one owning thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/messages.h"

namespace platform {

struct Message {
  uint32_t message = 0;
  uintptr_t wparam = 0;
  intptr_t lparam = 0;
};

class MessageLoop final : public MessageTarget {
 public:
  void Post(uint32_t message, uintptr_t wparam, intptr_t lparam) override;
  // Waits for the next message.
  Message Get();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Message> queue_;  // guarded by mutex_
};

// Blocks SIGINT and SIGTERM in the calling thread and every thread it starts afterwards; call
// first thing in main. (platform/process_signals.h for other signals.)
void BlockStopSignals();
// Starts a thread that posts `message` to `target` each time SIGINT or SIGTERM arrives.
bool WatchStopSignals(MessageTarget* target, uint32_t message);

}  // namespace platform
