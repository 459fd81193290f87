// The desktop's notification area (the tray): icons added, changed and deleted by an icon record,
// each event from an icon posted to the record's window as its callback message, and the
// registered message "TaskbarCreated", posted to every top-level window when a tray host starts,
// so that a program puts its icons back.
//
// Where no tray host runs (no panel, a bare X server, the offscreen platform) adding fails; the
// icon can be added again once a host has come.
//
// Thread contract: user-interface thread, except RegisterWindowMessage (any thread).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/ui/picture.h"

namespace platform::ui {

class Window;

// The flags of a record: which of its fields an add or a change takes.
inline constexpr uint32_t NIF_MESSAGE = 1;
inline constexpr uint32_t NIF_ICON = 2;
inline constexpr uint32_t NIF_TIP = 4;

// The record size the area accepts, and the tip field's length in UTF-16 units (terminator
// included).
inline constexpr uint32_t kNotifyIconRecordSize = 152;
inline constexpr int kNotifyTipUnits = 64;

// The events an icon reports as the callback message's lparam (its wparam is the icon id).
inline constexpr intptr_t WM_MOUSEMOVE = 0x0200;
inline constexpr intptr_t WM_LBUTTONUP = 0x0202;
inline constexpr intptr_t WM_LBUTTONDBLCLK = 0x0203;
inline constexpr intptr_t WM_RBUTTONUP = 0x0205;
inline constexpr intptr_t WM_MBUTTONUP = 0x0208;

// The icon record. An icon is known by its window and id together.
struct NotifyIconData {
  uint32_t size = 0;
  Window* window = nullptr;  // receives the icon's callback messages
  uint32_t id = 0;
  uint32_t flags = 0;
  uint32_t callback_message = 0;
  Icon icon;
  char16_t tip[kNotifyTipUnits] = {};  // zero-terminated
};

class NotificationArea {
 public:
  virtual ~NotificationArea() = default;
  // Each returns true when the area did it: an add fails without a tray host (and for a record
  // of another size); a change or a delete fails for an icon that was not added.
  virtual bool Add(const NotifyIconData& record) = 0;
  virtual bool Modify(const NotifyIconData& record) = 0;
  virtual bool Delete(const NotifyIconData& record) = 0;
};

// The desktop's notification area, or the one a test put in its place.
NotificationArea& TheNotificationArea();
// Tests: `area` serves every later call; nullptr brings the desktop's back.
void SetNotificationAreaForTesting(NotificationArea* area);

// The number of a registered window message: the same for the same name within the process,
// 0xC000 to 0xFFFF.
uint32_t RegisterWindowMessage(std::u16string_view name);

// Posts the registered message "TaskbarCreated" to every top-level window: what the area does
// when a tray host appears or comes back.
void BroadcastTaskbarCreated();

}  // namespace platform::ui
