/*
 * Scales dialog units to pixels through one rounding multiply-divide.
 */
#include "platform/ui/dialog_units.h"

#include <cstdint>

namespace platform::ui {

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  int64_t product = static_cast<int64_t>(a) * b;
  int64_t half = (c < 0 ? -c : c) / 2;
  bool negative = (product < 0) != (c < 0);
  // Half the divisor is added to the magnitude: 5 * 6 / 4 gives (30 + 2) / 4 = 8, and -5 gives -8.
  int64_t magnitude = ((product < 0 ? -product : product) + half) / (c < 0 ? -c : c);
  return static_cast<int>(negative ? -magnitude : magnitude);
}

Rect DialogUnitsToPixels(BaseUnits units, int x, int y, int cx, int cy) {
  int left = MulDiv(x, units.x, 4);
  int top = MulDiv(y, units.y, 8);
  // Converting the far edge itself lets adjoining rectangles share it without a gap.
  int right = MulDiv(x + cx, units.x, 4);
  int bottom = MulDiv(y + cy, units.y, 8);
  return {left, top, right, bottom};
}

}  // namespace platform::ui
