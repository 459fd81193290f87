// Private to the window layer.
// Posting window messages from any thread to a window on the
// user-interface thread.
//
// Thread contract: PostedMessageTarget::Post may be called from any thread, never blocks for
// longer than a queue append, keeps the order of the posts of each thread, and does nothing once
// the window is gone (the target object outlives its window).
#pragma once

#include <QEvent>
#include <QObject>
#include <cstdint>
#include <mutex>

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

 private:
  std::mutex mutex_;
  QObject* receiver_;  // guarded by mutex_
};

}  // namespace platform::ui
