/*
 * Turns a raw byte counter into display text with integer division alone; the low-memory flag is
 * tested first and replaces the number whatever its size.
 */
#include "app/byte_count_text.h"

#include "app/window_values.h"
#include "platform/wide_format.h"

void FormatByteCount(uint32_t count, std::u16string& text) {
  text.clear();
  if (LowMemory.load() != 0) {
    text = u"MEMLOW";
  } else if (count < 1024) {
    platform::FormatWide(text, u"%d", static_cast<int32_t>(count));
  } else if (count < 1024000) {
    // The tenths figure is one digit, 0 to 9.
    platform::FormatWide(text, u"%d.%d Kb", static_cast<int32_t>(count / 1024),
                         static_cast<int32_t>((count % 1024) * 10 / 1024));
  } else {
    // 1536000 leaves a remainder of 512000, which holds 102400 five times: "1.5 Mb".
    platform::FormatWide(text, u"%d.%d Mb", static_cast<int32_t>(count / 1024000),
                         static_cast<int32_t>((count % 1024000) / 102400));
  }
}
