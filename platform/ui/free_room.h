// The room a handheld-sized screen of another shape than the device's leaves beyond the template.
// The templates are drawn for the device's 240 x 320 (portrait) and 320 x 240 (landscape); a
// phone's screen is longer (1:2), so a template scaled to fill its width (portrait) or height
// (landscape) leaves a band below or beside its controls. One control of the window, the one that
// shows more the larger it is (the control window's log list), takes that band; every other
// control keeps its template place, and on a screen of the device's shape nothing moves.
//
// Thread contract: FreeRoomPlace is a pure function, safe anywhere; GiveFreeRoom runs on the
// user-interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/geometry.h"

namespace platform::ui {

class Dialog;

// The device's screen, whose shape the templates were drawn for.
inline constexpr int kDeviceScreenShortSide = 240;
inline constexpr int kDeviceScreenLongSide = 320;

struct FreeRoomLayout {
  // The whole window (menu bar included), whose shape is compared with the device's screen.
  Size window;
  // The client area, where the controls lie.
  Size client;
  // The template's own size in the window's pixels: the taking control keeps its distance from
  // the template's left and bottom edges as its margins in the band.
  Size extent;
  // The arrangement: the portrait template (the band lies below) or the landscape one (beside).
  bool portrait = true;
  // The taking control's place in the template, and every other control's.
  Rect place;
  std::vector<Rect> others;
};

// Where the taking control goes. Portrait, on a window longer than 3:4: its place reaches down to
// the client area's bottom margin, unless another control lies in the way. Landscape, on a window
// wider than 4:3: the band right of every other control, from the top margin to the bottom one,
// when that is at least as wide as its place and holds more. Otherwise (the device's shape or a
// squarer one, a square, a band too small or too narrow) its template place.
Rect FreeRoomPlace(const FreeRoomLayout& layout);

// Moves control `id` of a window that fills a handheld-sized screen to its FreeRoomPlace in the
// arrangement of template `template_id`, the other controls staying where they are (the template
// has put them there), and keeps a list's selection in view. A window that does not fill such a
// screen, or a missing template or control: nothing moves. True when the control moved.
bool GiveFreeRoom(Dialog& window, uint16_t template_id, int id);

}  // namespace platform::ui
