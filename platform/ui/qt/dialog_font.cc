/*
 * Derives the dialog-unit scale from a font's measurements, and a pixel-sized font from a
 * template's point size.
 */
#include "platform/ui/qt/dialog_font.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace platform::ui {

BaseUnits MeasureBaseUnits(const QFont& font) {
  QFontMetrics metrics(font);
  int width = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Rounds in whole numbers: a width of 350 gives 13, then 14 / 2 = 7.
  return {(width / 26 + 1) / 2, metrics.height()};
}

QFont TemplateFont(const DialogTemplate& dialog, const QFont& fallback) {
  if (!dialog.point_size || dialog.font_name.empty()) return fallback;
  QFont font(QString::fromStdU16String(dialog.font_name));
  int dpi = 96;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    dpi = static_cast<int>(screen->logicalDotsPerInchY() + 0.5);
  }
  // 9 points at 96 dpi become 12 pixels; Qt rejects sizes below 1.
  font.setPixelSize(std::max(1, MulDiv(*dialog.point_size, dpi, 72)));
  return font;
}

}  // namespace platform::ui
