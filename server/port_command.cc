#include "server/port_command.h"

namespace {

// Reads one field as decimal text; `end` is where the field stops (its comma or terminator).
uint32_t FieldValue(const char* p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  uint32_t v = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) v = v * 10u + static_cast<uint32_t>(*p - '0');
  // Negating in unsigned arithmetic wraps: "-1" becomes 0xFFFFFFFF, of which an address byte keeps
  // 255.
  return negative ? 0u - v : v;
}

}  // namespace

bool ParsePortArgument(const char* text, PortArgument* out) {
  *out = PortArgument();
  uint32_t fields[6];
  const char* p = text;
  for (int i = 0; i < 6; ++i) {
    const char* end = p;
    if (i < 5) {
      while (*end != 0 && *end != ',') ++end;
      // `*out` was reset on entry and is filled only after the loop, so a failed parse leaves it
      // all zero.
      if (*end != ',') return false;
    } else {
      while (*end != 0) ++end;
    }
    fields[i] = FieldValue(p, end);
    p = *end == ',' ? end + 1 : end;
  }
  for (int i = 0; i < 4; ++i) out->address[i] = static_cast<uint8_t>(fields[i] & 0xFFu);
  out->port = static_cast<uint16_t>((fields[4] * 256u + fields[5]) & 0xFFFFu);
  return true;
}
