// The classic menu template: a header, then items; a popup item holds the items up to the one
// marked as the last of its level.
//
// Thread contract: pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::ui {

struct MenuItem {
  uint16_t flags = 0;  // MF_POPUP, MF_CHECKED, MF_GRAYED ...
  uint16_t id = 0;     // commands only
  std::u16string text;
  std::vector<MenuItem> children;  // popups only

  bool is_popup() const;
  bool is_separator() const { return !is_popup() && id == 0 && text.empty(); }
};

// The top-level items; nothing when the template is cut off, malformed or nested deeper than a
// menu can sensibly be.
std::optional<std::vector<MenuItem>> ParseMenuTemplate(std::span<const uint8_t> bytes);

}  // namespace platform::ui
