// The classic dialog template: a header with the dialog's style, size, menu, class, caption and
// font, then the items, each on a 4-byte boundary.
//
// Thread contract: pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/ui/resource_name.h"

namespace platform::ui {

struct DialogItem {
  uint32_t style = 0;
  uint32_t ex_style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  uint16_t id = 0;
  ResourceName window_class;  // a predefined class number (0x80 button ...) or a class name
  ResourceName title;         // text, or a resource number (icons and bitmaps)
  std::vector<uint8_t> creation_data;  // a copy, without its size word
};

struct DialogTemplate {
  uint32_t style = 0;
  uint32_t ex_style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  ResourceName menu;
  ResourceName window_class;
  std::u16string caption;
  std::optional<uint16_t> point_size;  // with the set-font style bit
  std::u16string font_name;
  std::vector<DialogItem> items;
};

// Reads a whole template; nothing when it is cut off or malformed, so that a caller acting on the
// result never acts on half of one.
std::optional<DialogTemplate> ParseDialogTemplate(std::span<const uint8_t> bytes);

// The predefined class number of an item, also for the class names of the predefined classes
// ("BUTTON", "Edit", ...); nothing for other classes.
std::optional<uint16_t> PredefinedClass(const DialogItem& item);

}  // namespace platform::ui
