// The painted look shared by the program's windows: one picture stretched over the whole client
// area, and for each painted control a brush cut from the stretched picture where the control
// lies (or a fixed distance lower), so that the control seems to show the picture behind it.
//
// Thread contract: user-interface thread. The picture is only read.
#pragma once

#include "platform/ui/picture.h"

namespace platform::ui {

class Window;

// Paints the whole client area of `window` with the picture; nothing when the picture is empty.
// Call from the window's OnPaint.
void PaintBackground(Window& window, const Bitmap& bitmap);

// The brush for control `id`: the part of the picture, stretched over the window's client area,
// that lies under the control `offset` pixels lower. Empty when there is no such control, the
// picture is empty, or the window or control has no area yet.
Brush MakeControlBrush(Window& window, int id, const Bitmap& bitmap, int offset);

}  // namespace platform::ui
