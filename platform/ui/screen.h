// Screen metrics: the size of the whole screen and its orientation.
//
// Thread contract: user-interface thread.
#pragma once

#include "platform/ui/geometry.h"

namespace platform::ui {

// The whole screen in pixels (not the window, not the area left by panels).
Size ScreenSize();

// 1 when the screen is narrower than it is tall, -1 when wider, 0 when square.
int ScreenOrientation();

}  // namespace platform::ui
