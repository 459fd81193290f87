// Dialog units: a horizontal unit is a quarter of the dialog font's average character width, a
// vertical unit an eighth of its height.
//
// Thread contract: pure functions; safe from any thread.
#pragma once

#include "platform/ui/geometry.h"

namespace platform::ui {

struct BaseUnits {
  int x = 0;
  int y = 0;
  bool operator==(const BaseUnits&) const = default;
};

// a * b / c rounded half away from zero, in 64 bits; -1 when c is 0.
int MulDiv(int a, int b, int c);

// The rectangle (x, y, x + cx, y + cy) in dialog units converted corner by corner to pixels.
Rect DialogUnitsToPixels(BaseUnits units, int x, int y, int cx, int cy);

}  // namespace platform::ui
