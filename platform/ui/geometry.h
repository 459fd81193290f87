// The window layer's plain value types: points, sizes and rectangles in pixels, and colours.
//
// Thread contract: plain values; safe anywhere.
#pragma once

#include <cstdint>

namespace platform::ui {

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  int cx = 0;
  int cy = 0;
  bool empty() const { return cx <= 0 || cy <= 0; }
  bool operator==(const Size&) const = default;
};

// Left and top inside, right and bottom just outside, as the device counts them.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  static Rect FromSize(int x, int y, int cx, int cy) { return {x, y, x + cx, y + cy}; }
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  Size size() const { return {width(), height()}; }
  bool empty() const { return width() <= 0 || height() <= 0; }
  bool Contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  Rect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  bool operator==(const Rect&) const = default;
};

struct Color {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;

  // The device's colour value: 0x00BBGGRR.
  constexpr uint32_t value() const {
    return uint32_t{red} | uint32_t{green} << 8 | uint32_t{blue} << 16;
  }
  bool operator==(const Color&) const = default;
};

constexpr Color Rgb(uint8_t red, uint8_t green, uint8_t blue) { return {red, green, blue}; }

}  // namespace platform::ui
