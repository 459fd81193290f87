/*
 * Stretches one control of a full-screen handheld window into the band the scaled template leaves
 * free. GiveFreeRoom gathers the window's sizes and the controls' current rectangles,
 * FreeRoomPlace computes the target from these numbers alone, and the control moves only when the
 * two places differ.
 */
#include "platform/ui/free_room.h"

#include <algorithm>
#include <cstdint>

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resource_loading.h"
#include "platform/ui/screen.h"

namespace platform::ui {
namespace {

bool Intersects(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

int64_t Area(const Rect& r) { return r.empty() ? 0 : int64_t{r.width()} * r.height(); }

// Longer than the device's screen in the direction the arrangement leaves its band in.
bool LongerThanTheDevice(Size window, bool portrait) {
  // Cross-multiplied to stay in whole numbers: a 360 x 720 portrait window gives 720 * 240 =
  // 172800 against 360 * 320 = 115200 and is longer; 240 x 320 gives equal products and is not.
  const int64_t along = portrait ? window.cy : window.cx;
  const int64_t across = portrait ? window.cx : window.cy;
  return along * kDeviceScreenShortSide > across * kDeviceScreenLongSide;
}

}  // namespace

Rect FreeRoomPlace(const FreeRoomLayout& layout) {
  const Rect& place = layout.place;
  if (layout.window.empty() || place.empty() ||
      !LongerThanTheDevice(layout.window, layout.portrait)) {
    return place;
  }
  const int side_margin = std::max(0, place.left);
  // Clamped, since a place reaching past the template's bottom edge would give a negative margin
  // and push the room beyond the client area.
  const int bottom_margin = std::max(0, layout.extent.cy - place.bottom);
  Rect room;
  if (layout.portrait) {
    room = {place.left, place.top, place.right, layout.client.cy - bottom_margin};
    if (room.bottom <= place.bottom) return place;
  } else {
    // With the others ending at 300, a side margin of 4 and a client width of 640, the band runs
    // from 304 to 636.
    int left = 0;
    for (const Rect& other : layout.others) left = std::max(left, other.right);
    room = {left + side_margin, bottom_margin, layout.client.cx - side_margin,
            layout.client.cy - bottom_margin};
    // Never narrower than the template made it: a narrower band would cut off what the lines
    // show at their end (the user log's client address).
    if (room.width() < place.width() || Area(room) <= Area(place)) return place;
  }
  for (const Rect& other : layout.others) {
    if (Intersects(room, other)) return place;
  }
  return room;
}

bool GiveFreeRoom(Dialog& window, uint16_t template_id, int id) {
  if (!window.full_screen() || !IsHandheldScreen()) return false;
  Control control = window.GetDlgItem(id);
  std::optional<DialogTemplate> dialog = LoadDialogTemplate(window.module(), template_id);
  if (!control || !dialog) return false;
  FreeRoomLayout layout;
  layout.window = window.window_size();
  layout.client = window.client_size();
  layout.extent = window.MapDialogRect(0, 0, dialog->cx, dialog->cy).size();
  // A template taller than wide is the portrait arrangement.
  layout.portrait = dialog->cy > dialog->cx;
  // Taken from the control as it lies now, so the template's arrangement must be applied first: a
  // control already stretched past the template would yield a bottom margin of 0.
  layout.place = control.GetRect();
  for (int i = 0; i < window.control_count(); ++i) {
    if (window.ControlAt(i) != control) layout.others.push_back(window.ControlAt(i).GetRect());
  }
  const Rect room = FreeRoomPlace(layout);
  if (room == layout.place) return false;
  control.MoveWindow(room);
  ListBox list = window.GetListBox(id);
  if (const int selected = list.GetCurSel(); selected >= 0) list.SetCurSel(selected);
  return true;
}

}  // namespace platform::ui
