// A field of the resource formats that is either a number or a string: resource types and names,
// and the menu, class and title fields of dialog templates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ui/byte_reader.h"

namespace platform::ui {

struct ResourceName {
  std::optional<uint16_t> number;  // set for the 0xFFFF form
  std::u16string text;             // the string form (empty for "none")

  static ResourceName Number(uint16_t n) { return {n, {}}; }
  static ResourceName Text(std::u16string t) { return {std::nullopt, std::move(t)}; }
  bool is_number() const { return number.has_value(); }
  bool is_empty() const { return !number && text.empty(); }
  bool operator==(const ResourceName&) const = default;
};

// Reads the field: 0 (none), 0xFFFF and a 16-bit number, or a zero-terminated UTF-16 string.
bool ReadResourceName(ByteReader& reader, ResourceName& name);

}  // namespace platform::ui
