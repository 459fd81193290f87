// Private to the window layer.
// Posting window messages from any thread to a window on the
// user-interface thread.
//
// Thread contract: PostedMessageTarget::Post may be called from any thread, never blocks for
// longer than a queue append, keeps the order of the posts of each thread, and does nothing once
// the window is gone (the target object outlives its window).
//
// A post of a message marked for merging (MergeWaitingPosts) that is identical to one still
// waiting in the queue (same message, wparam and lparam) is merged into it: a busy engine posts
// its log notification thousands of times a second, and one waiting notification drains all that
// came before it. The window takes a post out of the waiting set just before it handles it, so a
// post made during the handling is delivered again. Other messages are each delivered.
//
// A merged message may also have a quiet time: after one is handled, its like waits that long
// before it is delivered again, however often it is posted meanwhile (as vorsendd's log writer
// pauses between batches), so that a busy engine is not slowed by waking the window for every
// line. Nothing posted is lost: a post during the quiet time is delivered at its end.
#pragma once

#include <QEvent>
#include <QObject>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/messages.h"

namespace platform::ui {

class MessageEvent final : public QEvent {
 public:
  MessageEvent(uint32_t message, uintptr_t wparam, intptr_t lparam)
      : QEvent(EventType()), message_(message), wparam_(wparam), lparam_(lparam) {}

  static QEvent::Type EventType();
  uint32_t message() const { return message_; }
  uintptr_t wparam() const { return wparam_; }
  intptr_t lparam() const { return lparam_; }

 private:
  uint32_t message_;
  uintptr_t wparam_;
  intptr_t lparam_;
};

class PostedMessageTarget final : public platform::MessageTarget {
 public:
  explicit PostedMessageTarget(QObject* receiver) : receiver_(receiver) {}

  void Post(uint32_t message, uintptr_t wparam, intptr_t lparam) override;
  // Called by the window as it goes; later posts are dropped.
  void Detach();
  // Called on the user-interface thread just before `event` is handled.
  void Delivered(const MessageEvent& event);
  // From now on, posts of `message` with `wparam` that find their like waiting are merged into it;
  // after each delivery the next one waits `quiet_ms` at least.
  void MergeWaitingPosts(uint32_t message, uintptr_t wparam, int quiet_ms);

 private:
  struct Key {
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
    bool operator==(const Key&) const = default;
  };

  struct Mergeable {
    uint32_t message;
    uintptr_t wparam;
    int quiet_ms;
  };
  // A mergeable post that is queued, or in its quiet time after a delivery.
  struct Waiting {
    Key key;
    bool quiet = false;   // delivered, in its quiet time
    bool posted = false;  // posted again during the quiet time
  };
  const Mergeable* FindMergeable(const Key& key) const;
  void EndQuietTime(const Key& key);

  std::mutex mutex_;
  QObject* receiver_;              // guarded by mutex_
  std::vector<Mergeable> merged_;  // guarded by mutex_
  std::vector<Waiting> waiting_;   // guarded by mutex_
};

}  // namespace platform::ui
