/*
 * Tells the forms apart by the first 16-bit unit, working on a copy of the reader so that a
 * failure leaves position and `name` untouched.
 */
#include "platform/ui/resource_name.h"

namespace platform::ui {

bool ReadResourceName(ByteReader& reader, ResourceName& name) {
  ByteReader probe = reader;
  uint16_t first;
  if (!probe.ReadU16(first)) return false;
  if (first == 0xFFFF) {
    uint16_t number;
    if (!probe.ReadU16(number)) return false;
    name = ResourceName::Number(number);
  } else {
    // That unit already belongs to the string.
    probe = reader;
    std::u16string text;
    if (!probe.ReadString(text)) return false;
    name = ResourceName::Text(std::move(text));
  }
  reader = probe;
  return true;
}

}  // namespace platform::ui
