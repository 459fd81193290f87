// The log queue: any thread hands a text for the activity log to a log target, which owns the
// queue and its lock and is told through a posted notification; its own thread takes the texts
// out later.
//
// Thread contract: LogMessage and the queue's append are safe from any thread; TakeLogMessage is
// called by the target's consumer thread. The lock is held only for one append or one removal.
#pragma once

#include <cstdint>
#include <string>

#include "platform/messages.h"
#include "platform/socket_address.h"
#include "platform/threads.h"
#include "platform/wide_format.h"

// The notification posted for every message appended.
constexpr uint32_t kLogNotification = platform::WM_USER + 203;

// Which connection a log text comes from: its number in this run and its client's address. The
// server's own texts have none (connection 0). The window shows the text alone; vorsendd's output
// names the origin before it.
struct LogOrigin {
  uint32_t connection = 0;
  char address[platform::kAddressTextBytes] = {};  // the client's address as text, terminated
};

// One queued log text, owned by the queue until the consumer takes it and deleted by the consumer.
class CLogMsg {
 public:
  explicit CLogMsg(std::u16string text, const LogOrigin& origin = LogOrigin())
      : text_(std::move(text)), origin_(origin) {}
  virtual ~CLogMsg() = default;
  CLogMsg(const CLogMsg&) = delete;
  CLogMsg& operator=(const CLogMsg&) = delete;

  const std::u16string& text() const { return text_; }
  const LogOrigin& origin() const { return origin_; }

 private:
  friend class LogTarget;
  std::u16string text_;
  LogOrigin origin_;
  CLogMsg* next_ = nullptr;  // queue link, guarded by the target's LogQueueLock
};

// The object that owns the queue: the control window, or vorsendd's standard-output writer.
class LogTarget {
 public:
  explicit LogTarget(platform::MessageTarget* notify) : notify_(notify) {}
  virtual ~LogTarget();
  LogTarget(const LogTarget&) = delete;
  LogTarget& operator=(const LogTarget&) = delete;

  // Appends `message` at the tail (taking ownership) and posts kLogNotification.
  void Append(CLogMsg* message);
  // Removes the head of the queue; null when the queue is empty. The caller deletes the message.
  CLogMsg* TakeLogMessage();

 private:
  platform::CriticalSection LogQueueLock;
  CLogMsg* LogQueue = nullptr;     // head, guarded by LogQueueLock
  CLogMsg* queue_tail_ = nullptr;  // guarded by LogQueueLock
  platform::MessageTarget* notify_;
};

void LogMessageArgs(LogTarget* target, const LogOrigin& origin, std::u16string_view format,
                    const platform::FormatArg* args, size_t count);

// Formats a log text ("%s" a UTF-16 string, "%d" a 32-bit integer) and queues it for `target`,
// as a text of `origin`. A null target drops the message. Outside text is always an argument,
// never the format.
template <typename... Args>
void LogMessageFrom(LogTarget* target, const LogOrigin& origin, std::u16string_view format,
                    const Args&... args) {
  const platform::FormatArg list[] = {platform::FormatArg(args)..., platform::FormatArg(0)};
  LogMessageArgs(target, origin, format, list, sizeof...(Args));
}

// The same for a text of the server itself.
template <typename... Args>
void LogMessage(LogTarget* target, std::u16string_view format, const Args&... args) {
  LogMessageFrom(target, LogOrigin(), format, args...);
}
