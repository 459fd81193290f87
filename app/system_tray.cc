#include "app/system_tray.h"

#include <algorithm>
#include <utility>

namespace ui = platform::ui;

const uint32_t TaskbarCreatedMessage = ui::RegisterWindowMessage(u"TaskbarCreated");

int CSystemTray::max_tip_length_ = 0;

namespace {

// What an add hands over: the callback message, the icon and the tip.
constexpr uint32_t kAddFlags = ui::NIF_MESSAGE | ui::NIF_ICON | ui::NIF_TIP;

}  // namespace

CSystemTray::CSystemTray(std::function<void()> on_icon_event)
    : on_icon_event_(std::move(on_icon_event)) {}

CSystemTray::~CSystemTray() { RemoveTrayIcon(); }

int CSystemTray::CreateTray(ui::Window* owner, uint32_t callback_message, std::u16string_view tip,
                            const ui::Icon& icon, uint32_t id, int start_hidden) {
  enabled_ = 1;
  max_tip_length_ = ui::kNotifyTipUnits;
  // The hidden window is this object's own, made with it; it is never shown.
  icon_record_ = {};
  icon_record_.size = ui::kNotifyIconRecordSize;
  icon_record_.window = owner != nullptr ? owner : this;
  icon_record_.id = id;
  icon_record_.flags = kAddFlags;
  icon_record_.callback_message = callback_message;
  icon_record_.icon = icon;
  const size_t units = std::min(tip.size(), static_cast<size_t>(max_tip_length_ - 1));
  std::copy_n(tip.begin(), units, icon_record_.tip);
  creation_flags_ = icon_record_.flags;
  hidden_ = start_hidden;
  if (start_hidden) return 1;
  const bool added = ui::TheNotificationArea().Add(icon_record_);
  removed_ = hidden_ = add_pending_ = added ? 0 : 1;
  return added ? 1 : 0;
}

int CSystemTray::AddTrayIcon() {
  if (removed_ == 0) RemoveTrayIcon();
  if (enabled_) {
    icon_record_.flags = kAddFlags;
    if (ui::TheNotificationArea().Add(icon_record_)) {
      hidden_ = removed_ = 0;
    } else {
      add_pending_ = 1;
    }
  }
  return removed_ == 0 ? 1 : 0;
}

int CSystemTray::RemoveTrayIcon() {
  add_pending_ = 0;
  if (!enabled_ || removed_ == 1) return 1;
  icon_record_.flags = 0;
  if (ui::TheNotificationArea().Delete(icon_record_)) hidden_ = removed_ = 1;
  return removed_ == 1 ? 1 : 0;
}

int CSystemTray::EnsureTrayIconShown() {
  if (removed_ == 1) return AddTrayIcon();
  if (hidden_ == 0) return 1;
  AddTrayIcon();
  return hidden_ == 0 ? 1 : 0;
}

void CSystemTray::ReAddTrayIcon() {
  if (add_pending_ == 0 || hidden_ == 1) return;
  icon_record_.flags = creation_flags_;
  const bool added = ui::TheNotificationArea().Add(icon_record_);
  hidden_ = add_pending_ = added ? 0 : 1;
}

int CSystemTray::HandleTrayEvent(uint32_t id, uint32_t /*event*/) {
  // Whatever the event (a click, a press, a release), the owner reacts the same way.
  if (id == icon_record_.id && on_icon_event_) on_icon_event_();
  return 1;
}

int CSystemTray::HandleTaskbarCreated() {
  add_pending_ = 1;
  ReAddTrayIcon();
  return 0;
}

void CSystemTray::OnMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  // Until CreateTray has made it the icon's receiver the hidden window is not there to hear
  // anything: a tray host starting before then leaves no add pending.
  if (!enabled_) return;
  if (message == icon_record_.callback_message) {
    HandleTrayEvent(static_cast<uint32_t>(wparam), static_cast<uint32_t>(lparam));
  } else if (message == TaskbarCreatedMessage) {
    HandleTaskbarCreated();
  } else {
    Window::OnMessage(message, wparam, lparam);
  }
}
