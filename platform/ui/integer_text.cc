/*
 * Converts between the text of a numeric field and a 32-bit integer, and words the range
 * complaint. Parsing clamps where it could overflow, so it fails only for want of a digit.
 */
#include "platform/ui/integer_text.h"

#include <limits>

#include "platform/wide_format.h"

namespace platform::ui {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

bool ParseFieldInteger(std::u16string_view text, int32_t* value) {
  // Cut before the blanks are skipped, so leading blanks use up part of the limit.
  text = text.substr(0, kIntegerFieldUnits);
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  // A blank after the sign also fails, and *value is left untouched.
  if (i == text.size() || !IsDigit(text[i])) return false;
  // Accumulated as a negative number, whose range holds the most negative 32-bit value.
  constexpr int64_t kLowest = std::numeric_limits<int32_t>::min();
  int64_t n = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    n = n * 10 - (text[i] - u'0');
    // Clamping at each digit also keeps n * 10 well inside 64 bits.
    if (n < kLowest) n = kLowest - 1;  // stays beyond the range whatever digits follow
  }
  // "2147483648" becomes positive here and is clamped to 2147483647 below, while "-2147483648"
  // stays exact.
  if (!negative) n = -n;
  if (n < kLowest) n = kLowest;
  if (n > std::numeric_limits<int32_t>::max()) n = std::numeric_limits<int32_t>::max();
  *value = static_cast<int32_t>(n);
  return true;
}

std::u16string FormatFieldInteger(int32_t value) {
  std::u16string text;
  platform::FormatWide(text, u"%d", value);
  return text;
}

std::u16string IntegerRangeMessage(int32_t low, int32_t high) {
  std::u16string text;
  platform::FormatWide(text, u"Please enter an integer between %d and %d.", low, high);
  return text;
}

}  // namespace platform::ui
