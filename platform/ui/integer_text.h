// Numbers in the text of a dialog field, the way the framework's data exchange reads and writes
// them, and the standard texts of its two complaints.
//
// Thread contract: pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::ui {

// The framework reads at most this many characters of a numeric field.
inline constexpr size_t kIntegerFieldUnits = 63;

inline constexpr char16_t kNotAnIntegerMessage[] = u"Please enter an integer.";

// Reads a decimal integer from the first 63 characters of `text`: leading white space and one sign
// are accepted, and whatever follows the digits is ignored. A number beyond the 32-bit range comes
// out as the nearest 32-bit bound. False when there is no digit where the number should start.
bool ParseFieldInteger(std::u16string_view text, int32_t* value);

// "%d" of the value.
std::u16string FormatFieldInteger(int32_t value);

// "Please enter an integer between <low> and <high>."
std::u16string IntegerRangeMessage(int32_t low, int32_t high);

}  // namespace platform::ui
