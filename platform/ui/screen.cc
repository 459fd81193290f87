/*
 * Works everything out afresh from the primary screen, so a turned screen shows at the next call.
 */
#include "platform/ui/screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace platform::ui {

Size ScreenSize() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {};
  return {screen->geometry().width(), screen->geometry().height()};
}

bool IsHandheldScreen() {
  Size screen = ScreenSize();
  // Both sides must be under the limit: 480x800 is not a handheld's.
  return !screen.empty() && screen.cx < kHandheldScreenLimit && screen.cy < kHandheldScreenLimit;
}

double HandheldScreenScale() {
  if (!IsHandheldScreen()) return 1.0;
  Size screen = ScreenSize();
  // 480x640 gives 480 / 240 = 2.0, while 176x220 is held at 1.0.
  return std::max(1.0, static_cast<double>(std::min(screen.cx, screen.cy)) / kDeviceShortSide);
}

int ScreenOrientation() {
  Size screen = ScreenSize();
  if (screen.cx < screen.cy) return 1;
  if (screen.cx > screen.cy) return -1;
  return 0;
}

}  // namespace platform::ui
