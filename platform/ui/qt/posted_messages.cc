#include "platform/ui/qt/posted_messages.h"

#include <QCoreApplication>

namespace platform::ui {

QEvent::Type MessageEvent::EventType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

void PostedMessageTarget::Post(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  // Held while posting so that the window cannot finish going away in between; the window's own
  // destruction removes whatever is still queued for it.
  std::lock_guard<std::mutex> lock(mutex_);
  if (receiver_ == nullptr) return;
  const Key key{message, wparam, lparam};
  if (IsMergeable(key)) {
    for (const Key& waiting : waiting_) {
      if (waiting == key) return;
    }
    waiting_.push_back(key);
  }
  QCoreApplication::postEvent(receiver_, new MessageEvent(message, wparam, lparam));
}

bool PostedMessageTarget::IsMergeable(const Key& key) const {
  for (const Mergeable& m : merged_) {
    if (m.message == key.message && m.wparam == key.wparam) return true;
  }
  return false;
}

void PostedMessageTarget::MergeWaitingPosts(uint32_t message, uintptr_t wparam) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!IsMergeable({message, wparam, 0})) merged_.push_back({message, wparam});
}

void PostedMessageTarget::Delivered(const MessageEvent& event) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (waiting_.empty()) return;
  const Key key{event.message(), event.wparam(), event.lparam()};
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    if (*it == key) {
      waiting_.erase(it);
      return;
    }
  }
}

void PostedMessageTarget::Detach() {
  std::lock_guard<std::mutex> lock(mutex_);
  receiver_ = nullptr;
  waiting_.clear();
}

}  // namespace platform::ui
