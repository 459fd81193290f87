// Dialog units: a horizontal unit is a quarter of the dialog font's average character width, a
// vertical unit an eighth of its height.
//
// Thread contract: user-interface thread (fonts are measured).
#pragma once

#include <QFont>
#include <QRect>

#include "platform/ui/dialog_template.h"

namespace platform::ui {

struct BaseUnits {
  int x = 0;
  int y = 0;
  bool operator==(const BaseUnits&) const = default;
};

// a * b / c rounded half away from zero, in 64 bits; -1 when c is 0.
int MulDiv(int a, int b, int c);

// The average width of the 52 Latin letters (rounded) and the line height of the font.
BaseUnits MeasureBaseUnits(const QFont& font);

// The rectangle (x, y, x + cx, y + cy) in dialog units converted corner by corner to pixels.
QRect DialogUnitsToPixels(BaseUnits units, int x, int y, int cx, int cy);

// The font a template asks for, its point size turned into pixels at the screen's resolution;
// `fallback` when the template names no font.
QFont TemplateFont(const DialogTemplate& dialog, const QFont& fallback);

}  // namespace platform::ui
