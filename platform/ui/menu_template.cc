/*
 * Turns the bytes of a menu template into a tree of items. The header is checked and skipped, then
 * one recursive reader takes a level at a time, and a failed read at any depth drops the whole
 * result.
 */
#include "platform/ui/menu_template.h"

#include "platform/ui/byte_reader.h"
#include "platform/ui/window_styles.h"

namespace platform::ui {
namespace {

constexpr int kMaxDepth = 8;

bool ReadLevel(ByteReader& r, int depth, std::vector<MenuItem>& items) {
  // The top level is depth 0, so nine levels are read and a tenth fails; this bounds the
  // recursion.
  if (depth > kMaxDepth) return false;
  for (;;) {
    MenuItem item;
    if (!r.ReadU16(item.flags)) return false;
    if (!item.is_popup() && !r.ReadU16(item.id)) return false;
    if (!r.ReadString(item.text)) return false;
    if (item.is_popup() && !ReadLevel(r, depth + 1, item.children)) return false;
    bool last = item.flags & MF_END;
    item.flags &= static_cast<uint16_t>(~MF_END);
    items.push_back(std::move(item));
    if (last) return true;
  }
}

}  // namespace

bool MenuItem::is_popup() const { return flags & MF_POPUP; }

std::optional<std::vector<MenuItem>> ParseMenuTemplate(std::span<const uint8_t> bytes) {
  ByteReader r(bytes);
  uint16_t version, header_size;
  if (!r.ReadU16(version) || !r.ReadU16(header_size) || version != 0 || !r.Skip(header_size)) {
    return std::nullopt;
  }
  std::vector<MenuItem> items;
  if (!ReadLevel(r, 0, items)) return std::nullopt;
  return items;
}

}  // namespace platform::ui
