// A cursor over little-endian resource bytes that never reads past the end: every read reports
// whether the bytes were there, and a failed read leaves the cursor where it was.
//
// Thread contract: a reader is used by one thread; the bytes it reads must not change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace platform::ui {

class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> bytes, size_t position = 0)
      : bytes_(bytes), position_(position) {}

  size_t position() const { return position_; }
  size_t remaining() const { return position_ <= bytes_.size() ? bytes_.size() - position_ : 0; }

  bool ReadU16(uint16_t& value);
  bool ReadU32(uint32_t& value);
  bool ReadI16(int16_t& value);
  // A zero-terminated UTF-16 string; false when the terminator is missing.
  bool ReadString(std::u16string& value);
  bool Skip(size_t count);
  // Moves to the next multiple of `alignment` (counted from the start of the bytes).
  bool Align(size_t alignment);
  // `count` bytes from the cursor, consumed.
  bool ReadBytes(size_t count, std::span<const uint8_t>& value);

 private:
  std::span<const uint8_t> bytes_;
  size_t position_;
};

}  // namespace platform::ui
