/*
 * Queues messages for a window as Qt events and merges repeats of marked ones. A marked post has
 * one entry in waiting_, which goes from queued to quiet in Delivered, then in EndQuietTime is
 * either dropped or queued again. Delivered must run before the message is handled, or a post made
 * during the handling would be swallowed. One mutex guards this state across the posting threads.
 */
#include "platform/ui/qt/posted_messages.h"

#include <QCoreApplication>
#include <QTimer>

namespace platform::ui {

QEvent::Type MessageEvent::EventType() {
  // Registered once; initialising a local static is thread-safe, which matters as any thread may
  // build an event.
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

void PostedMessageTarget::Post(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  // Held while posting so that the window cannot finish going away in between; the window's own
  // destruction removes whatever is still queued for it.
  std::lock_guard<std::mutex> lock(mutex_);
  if (receiver_ == nullptr) return;
  const Key key{message, wparam, lparam};
  if (FindMergeable(key)) {
    for (Waiting& waiting : waiting_) {
      if (waiting.key == key) {
        // A queued twin already covers this post; a quiet one has no event left, so the post is
        // noted for EndQuietTime.
        if (waiting.quiet) waiting.posted = true;
        return;
      }
    }
    waiting_.push_back({key});
  }
  QCoreApplication::postEvent(receiver_, new MessageEvent(message, wparam, lparam));
}

const PostedMessageTarget::Mergeable* PostedMessageTarget::FindMergeable(const Key& key) const {
  for (const Mergeable& m : merged_) {
    if (m.message == key.message && m.wparam == key.wparam) return &m;
  }
  return nullptr;
}

void PostedMessageTarget::MergeWaitingPosts(uint32_t message, uintptr_t wparam, int quiet_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!FindMergeable({message, wparam, 0})) merged_.push_back({message, wparam, quiet_ms});
}

void PostedMessageTarget::Delivered(const MessageEvent& event) {
  const Key key{event.message(), event.wparam(), event.lparam()};
  int quiet_ms = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = waiting_.begin();
    while (it != waiting_.end() && !(it->key == key)) ++it;
    if (it == waiting_.end()) return;
    // Never null here: only marked posts enter waiting_, and marks are not removed.
    quiet_ms = FindMergeable(key)->quiet_ms;
    if (quiet_ms <= 0 || receiver_ == nullptr) {
      waiting_.erase(it);
      return;
    }
    it->quiet = true;
    it->posted = false;
  }
  // Runs on this (the user-interface) thread, and not at all once the window is gone.
  QTimer::singleShot(quiet_ms, receiver_, [this, key] { EndQuietTime(key); });
}

void PostedMessageTarget::EndQuietTime(const Key& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = waiting_.begin();
  while (it != waiting_.end() && !(it->key == key)) ++it;
  if (it == waiting_.end()) return;
  if (!it->posted || receiver_ == nullptr) {
    waiting_.erase(it);
    return;
  }
  // The entry stays, so new posts merge into this event. With 100 ms of quiet, posts at 20 and 60
  // ms give one event at 100.
  it->quiet = false;
  it->posted = false;
  QCoreApplication::postEvent(receiver_, new MessageEvent(key.message, key.wparam, key.lparam));
}

void PostedMessageTarget::Detach() {
  std::lock_guard<std::mutex> lock(mutex_);
  receiver_ = nullptr;
  waiting_.clear();
}

}  // namespace platform::ui
