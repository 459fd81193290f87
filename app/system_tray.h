// The program's icon in the notification area (the tray). Its one job is to bring the control
// window back after the operator has hidden it: any event from the icon runs the reaction its
// owner handed it (the control window shows itself again, refreshed). The icon is added when the
// control window opens, put back when a tray host starts anew, and removed when the object goes.
//
// The object is itself the small hidden window that receives the icon's events (unless an owner
// window is given to receive them), so it does not depend on the control window's messages.
//
// Thread contract: user-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/ui/notification_area.h"
#include "platform/ui/picture.h"
#include "platform/ui/window.h"

// The number of the registered message "TaskbarCreated", obtained once at program start.
extern const uint32_t TaskbarCreatedMessage;

class CSystemTray : public platform::ui::Window {
 public:
  // `on_icon_event` is what an event from the icon does (its owner's reaction); none by default.
  explicit CSystemTray(std::function<void()> on_icon_event = {});
  // Takes the icon out of the notification area; the hidden window goes with the object.
  ~CSystemTray() override;

  // Fills the icon record (receiving window: `owner` if given, else this hidden window; at most
  // 63 characters of `tip`) and adds the icon unless `start_hidden`. Nonzero on success; 0 when
  // the notification area refused the icon, which then stays away for the run.
  int CreateTray(platform::ui::Window* owner, uint32_t callback_message, std::u16string_view tip,
                 const platform::ui::Icon& icon, uint32_t id, int start_hidden);
  // 1 if the icon is now in the notification area.
  int AddTrayIcon();
  // 1 if the icon is now out of the notification area.
  int RemoveTrayIcon();
  // 1 if the icon is shown.
  int EnsureTrayIconShown();
  // Adds the icon again when an add is pending and the icon is not hidden.
  void ReAddTrayIcon();
  // The reaction to an event from the icon: the owner's, given at construction. Returns 1.
  virtual int HandleTrayEvent(uint32_t id, uint32_t event);
  // A tray host has started: the icon goes back if it was shown. Returns 0.
  int HandleTaskbarCreated();

  // The state, as the notification area last left it.
  int enabled() const { return enabled_; }
  int hidden() const { return hidden_; }
  int removed() const { return removed_; }
  int add_pending() const { return add_pending_; }
  const platform::ui::NotifyIconData& icon_record() const { return icon_record_; }

 protected:
  // The callback message goes to HandleTrayEvent, "TaskbarCreated" to HandleTaskbarCreated.
  void OnMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) override;

 private:
  // The longest tip, in units with the terminator; set by CreateTray.
  static int max_tip_length_;

  std::function<void()> on_icon_event_;
  platform::ui::NotifyIconData icon_record_;
  int enabled_ = 0;
  int hidden_ = 1;
  int removed_ = 1;
  int add_pending_ = 0;
  uint32_t creation_flags_ = 0;
};
