// What the window platform's tests share: the Qt application, the program's resources, builders
// for hand-made templates and .res images, and turning the offscreen screen.
#pragma once

#include <QRect>
#include <QWidget>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/qt/window_state.h"
#include "platform/ui/resource_module.h"
#include "platform/ui/window.h"

namespace ui_test {

const platform::ui::ResourceModule& ProgramModule();

// The Qt widgets behind a window and its controls, for looking at what a person would see.
inline QWidget* Widget(const platform::ui::Window& window) {
  return platform::ui::WidgetOf(window);
}
inline QWidget* ControlOf(const platform::ui::Window& window, int id, int occurrence = 0) {
  return platform::ui::ControlWidget(window.FindControl(id, occurrence));
}
inline QRect QRectOf(const platform::ui::Rect& rect) { return platform::ui::ToQRect(rect); }
inline QSize QSizeOf(platform::ui::Size size) { return platform::ui::ToQSize(size); }

// Lets queued events (posted messages, screen changes, resizes) run.
void Settle();

// Reconfigures the offscreen screen to width x height and lets the change arrive.
void SetScreenSize(int width, int height);

// A field of the templates: none, a number (0xFFFF form) or a string.
using Field = std::variant<std::monostate, uint16_t, std::u16string>;

class TemplateBuilder {
 public:
  TemplateBuilder& Header(uint32_t style, uint16_t count, int16_t cx, int16_t cy,
                          const Field& menu = {}, const Field& window_class = {},
                          const Field& title = {});
  TemplateBuilder& Font(uint16_t points, const std::u16string& face);
  TemplateBuilder& Item(uint32_t style, int16_t x, int16_t y, int16_t cx, int16_t cy, uint16_t id,
                        const Field& window_class, const Field& title,
                        std::vector<uint8_t> creation_data = {});
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  void U16(uint16_t v);
  void U32(uint32_t v);
  void Put(const Field& field);
  std::vector<uint8_t> bytes_;
};

// A .res image: the empty marker entry, then one entry per Add.
class ResBuilder {
 public:
  ResBuilder();
  ResBuilder& Add(uint16_t type, uint16_t name, std::span<const uint8_t> data);
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace ui_test
