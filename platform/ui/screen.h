// Screen metrics: the size of the whole screen and its orientation.
//
// Thread contract: user-interface thread.
#pragma once

#include "platform/ui/geometry.h"

namespace platform::ui {

// The whole screen in pixels (not the window, not the area left by panels).
Size ScreenSize();

// A screen with both sides under this many logical pixels is a handheld's: a window there fills
// the screen, as on the device; on a larger (desktop) screen it keeps its template's size.
inline constexpr int kHandheldScreenLimit = 800;
bool IsHandheldScreen();

// How much larger than the device's a handheld-sized screen is: its shorter side against the
// device's 240 pixels, never below 1; 1 on a desktop. The windows that do not fill the screen grow
// by it.
inline constexpr int kDeviceShortSide = 240;
double HandheldScreenScale();

// 1 when the screen is narrower than it is tall, -1 when wider, 0 when square.
int ScreenOrientation();

}  // namespace platform::ui
