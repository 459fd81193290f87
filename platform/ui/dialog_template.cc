/*
 * Decodes a dialog template from bytes into plain structs with one ByteReader, whose position
 * carries on from the header into each item, so fields must be read in exactly this order. A
 * failed read anywhere drops the whole result, so an item count larger than the data yields
 * nothing instead of a shorter list. PredefinedClass then works on a parsed item alone.
 */
#include "platform/ui/dialog_template.h"

#include "platform/ui/byte_reader.h"
#include "platform/ui/window_styles.h"
#include "platform/wide_string.h"

namespace platform::ui {
namespace {

bool ReadRect(ByteReader& r, int16_t& x, int16_t& y, int16_t& cx, int16_t& cy) {
  return r.ReadI16(x) && r.ReadI16(y) && r.ReadI16(cx) && r.ReadI16(cy);
}

bool ReadItem(ByteReader& r, DialogItem& item) {
  // The names and creation data of the item before can end at any offset, so the padding is
  // skipped first.
  if (!r.Align(4) || !r.ReadU32(item.style) || !r.ReadU32(item.ex_style) ||
      !ReadRect(r, item.x, item.y, item.cx, item.cy) || !r.ReadU16(item.id) ||
      !ReadResourceName(r, item.window_class) || !ReadResourceName(r, item.title)) {
    return false;
  }
  // The creation-data word counts itself; 0 means no creation data.
  uint16_t size;
  if (!r.ReadU16(size)) return false;
  if (size == 0) return true;
  // A size of 1 cannot cover its own word, and size - 2u would wrap to a huge length. A size of 6
  // leaves 4 data bytes.
  if (size < 2) return false;
  std::span<const uint8_t> data;
  if (!r.ReadBytes(size - 2u, data)) return false;
  item.creation_data.assign(data.begin(), data.end());
  return true;
}

}  // namespace

std::optional<DialogTemplate> ParseDialogTemplate(std::span<const uint8_t> bytes) {
  ByteReader r(bytes);
  DialogTemplate t;
  uint16_t count;
  ResourceName caption;
  if (!r.ReadU32(t.style) || !r.ReadU32(t.ex_style) || !r.ReadU16(count) ||
      !ReadRect(r, t.x, t.y, t.cx, t.cy) || !ReadResourceName(r, t.menu) ||
      !ReadResourceName(r, t.window_class) || !ReadResourceName(r, caption)) {
    return std::nullopt;
  }
  // A numeric caption has no text to show.
  t.caption = caption.text;
  // Without this bit the items follow at once, and reading a font here would consume the first
  // item's bytes.
  if (t.style & DS_SETFONT) {
    uint16_t points;
    ResourceName face;
    if (!r.ReadU16(points) || !ReadResourceName(r, face)) return std::nullopt;
    t.point_size = points;
    t.font_name = face.text;
  }
  t.items.reserve(count);
  for (uint16_t i = 0; i < count; ++i) {
    DialogItem item;
    if (!ReadItem(r, item)) return std::nullopt;
    t.items.push_back(item);
  }
  return t;
}

std::optional<uint16_t> PredefinedClass(const DialogItem& item) {
  // A number is passed on as it stands, even one that is not in the table below.
  if (item.window_class.is_number()) return item.window_class.number;
  static constexpr struct {
    const char16_t* name;
    uint16_t number;
  } kNames[] = {{u"button", CLASS_BUTTON},       {u"edit", CLASS_EDIT},
                {u"static", CLASS_STATIC},       {u"listbox", CLASS_LISTBOX},
                {u"scrollbar", CLASS_SCROLLBAR}, {u"combobox", CLASS_COMBOBOX}};
  for (const auto& known : kNames) {
    if (platform::WideEqualsIgnoreAsciiCase(item.window_class.text, known.name)) {
      return known.number;
    }
  }
  return std::nullopt;
}

}  // namespace platform::ui
