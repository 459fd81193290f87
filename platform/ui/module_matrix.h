// A square matrix of dark and light modules (a QR code's), which a static control paints: each
// module an equal square of whole device pixels, the matrix centred in the control on a light
// square that leaves a quiet zone of `quiet_zone` modules on every side.
#pragma once

#include <vector>

namespace platform::ui {

struct ModuleMatrix {
  int width = 0;           // modules on a side
  std::vector<bool> dark;  // width * width, row by row
  int quiet_zone = 4;      // light modules around it (QR codes want four)

  bool empty() const { return width <= 0; }
  bool at(int x, int y) const { return dark[static_cast<size_t>(y) * width + x]; }
};

}  // namespace platform::ui
