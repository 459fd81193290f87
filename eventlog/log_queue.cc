/*
 * Passes log texts from any thread to one consumer through a linked list under a lock.
 * LogMessageArgs formats the text before Append takes the lock, so a slow format does not hold up
 * other threads.
 */
#include "eventlog/log_queue.h"

#include <new>

// Frees the texts that were never taken.
LogTarget::~LogTarget() {
  while (CLogMsg* m = TakeLogMessage()) delete m;
}

void LogTarget::Append(CLogMsg* message) {
  {
    platform::CriticalSectionLock lock(LogQueueLock);
    if (queue_tail_ != nullptr) {
      queue_tail_->next_ = message;
    } else {
      LogQueue = message;
    }
    queue_tail_ = message;
  }
  // Posted after the lock is released, so a consumer that wakes at once does not wait for this
  // thread.
  if (notify_ != nullptr) notify_->Post(kLogNotification, 0, 0);
}

CLogMsg* LogTarget::TakeLogMessage() {
  platform::CriticalSectionLock lock(LogQueueLock);
  CLogMsg* head = LogQueue;
  if (head == nullptr) return nullptr;
  LogQueue = head->next_;
  // Without this the next Append would link its message to one the consumer may have deleted.
  if (LogQueue == nullptr) queue_tail_ = nullptr;
  head->next_ = nullptr;
  return head;
}

void LogMessageArgs(LogTarget* target, const LogOrigin& origin, std::u16string_view format,
                    const platform::FormatArg* args, size_t count) {
  if (target == nullptr) return;
  CLogMsg* message = nullptr;
  try {
    // One allocation for the text: room for the format, every text argument and numbers.
    size_t estimate = format.size();
    for (size_t i = 0; i < count; ++i) estimate += args[i].text.size() + 20;
    std::u16string text;
    text.reserve(estimate);
    platform::FormatWideArgs(text, format, args, count);
    message = new CLogMsg(std::move(text), origin);
  } catch (const std::bad_alloc&) {
    return;  // no memory: the message is lost, nothing else is affected
  }
  target->Append(message);
}
