/*
 * Decodes little-endian values from a byte span, checking the remaining length before the cursor
 * moves; signed, string and alignment steps go through the simpler reads and inherit their check.
 */
#include "platform/ui/byte_reader.h"

namespace platform::ui {

bool ByteReader::ReadU16(uint16_t& value) {
  if (remaining() < 2) return false;
  value = static_cast<uint16_t>(bytes_[position_] | bytes_[position_ + 1] << 8);
  position_ += 2;
  return true;
}

bool ByteReader::ReadU32(uint32_t& value) {
  if (remaining() < 4) return false;
  value = 0;
  // Runs from the highest byte down: 78 56 34 12 gives 0x12345678.
  for (int i = 3; i >= 0; --i) value = value << 8 | bytes_[position_ + i];
  position_ += 4;
  return true;
}

bool ByteReader::ReadI16(int16_t& value) {
  uint16_t raw;
  if (!ReadU16(raw)) return false;
  value = static_cast<int16_t>(raw);
  return true;
}

bool ByteReader::ReadString(std::u16string& value) {
  // Reads on a copy, so a missing terminator leaves `value` untouched too.
  ByteReader probe = *this;
  std::u16string text;
  for (uint16_t unit; probe.ReadU16(unit);) {
    if (unit == 0) {
      value = std::move(text);
      *this = probe;
      return true;
    }
    text.push_back(static_cast<char16_t>(unit));
  }
  return false;
}

bool ByteReader::Skip(size_t count) {
  if (remaining() < count) return false;
  position_ += count;
  return true;
}

bool ByteReader::Align(size_t alignment) {
  // The outer remainder turns a full step into 0: with alignment 4, position 6 skips 2 and
  // position 8 none. `alignment` must not be 0.
  size_t padding = (alignment - position_ % alignment) % alignment;
  return Skip(padding);
}

bool ByteReader::ReadBytes(size_t count, std::span<const uint8_t>& value) {
  if (remaining() < count) return false;
  value = bytes_.subspan(position_, count);
  position_ += count;
  return true;
}

}  // namespace platform::ui
