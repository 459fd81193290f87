#include "platform/ui/dialog_units.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cstdint>

namespace platform::ui {

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  int64_t product = static_cast<int64_t>(a) * b;
  int64_t half = (c < 0 ? -c : c) / 2;
  bool negative = (product < 0) != (c < 0);
  int64_t magnitude = ((product < 0 ? -product : product) + half) / (c < 0 ? -c : c);
  return static_cast<int>(negative ? -magnitude : magnitude);
}

BaseUnits MeasureBaseUnits(const QFont& font) {
  QFontMetrics metrics(font);
  int width = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return {(width / 26 + 1) / 2, metrics.height()};
}

QRect DialogUnitsToPixels(BaseUnits units, int x, int y, int cx, int cy) {
  int left = MulDiv(x, units.x, 4);
  int top = MulDiv(y, units.y, 8);
  int right = MulDiv(x + cx, units.x, 4);
  int bottom = MulDiv(y + cy, units.y, 8);
  return QRect(left, top, right - left, bottom - top);
}

QFont TemplateFont(const DialogTemplate& dialog, const QFont& fallback) {
  if (!dialog.point_size || dialog.font_name.empty()) return fallback;
  QFont font(QString::fromStdU16String(dialog.font_name));
  int dpi = 96;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    dpi = static_cast<int>(screen->logicalDotsPerInchY() + 0.5);
  }
  font.setPixelSize(std::max(1, MulDiv(*dialog.point_size, dpi, 72)));
  return font;
}

}  // namespace platform::ui
