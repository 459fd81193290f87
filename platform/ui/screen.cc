#include "platform/ui/screen.h"

#include <QGuiApplication>
#include <QScreen>

namespace platform::ui {

QSize ScreenSize() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().size() : QSize();
}

int ScreenOrientation() {
  QSize screen = ScreenSize();
  if (screen.width() < screen.height()) return 1;
  if (screen.width() > screen.height()) return -1;
  return 0;
}

}  // namespace platform::ui
