// LIST line formatting for arbitrary entries (attributes, 64-bit sizes, times, names) into
// buffers of arbitrary size: the line is always terminated inside its buffer, and in the buffer
// the listing uses it is never cut, shows the full size right-aligned in its column and ends with
// the whole name.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fileservice/listing.h"
#include "fuzz/support/fuzz_check.h"
#include "platform/wide_string.h"
#include "session/session.h"

namespace {

// Takes fixed-size fields from the front of the input, zero once it runs out.
struct Reader {
  const uint8_t* p;
  size_t left;
  template <typename T>
  T Take() {
    T v{};
    const size_t n = std::min(sizeof(T), left);
    std::memcpy(&v, p, n);
    p += n;
    left -= n;
    return v;
  }
};

// Formats into a heap buffer of exactly `cap` units and returns the line.
std::u16string Format(const platform::FindData& e, uint16_t year, bool full, size_t cap) {
  std::unique_ptr<char16_t[]> out(new char16_t[cap]);
  for (size_t i = 0; i < cap; ++i) out[i] = u'#';
  FormatListLine(e, year, full, out.get(), cap);
  size_t n = 0;
  while (n < cap && out[n] != 0) ++n;
  FUZZ_CHECK(n < cap, "no terminator within %zu units", cap);
  return std::u16string(out.get(), n);
}

std::u16string Decimal(uint64_t v) {
  std::u16string s;
  do {
    s.insert(s.begin(), static_cast<char16_t>(u'0' + v % 10));
    v /= 10;
  } while (v != 0);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  platform::FindData e;
  e.attributes = in.Take<uint32_t>();
  e.size = in.Take<uint64_t>();
  e.last_write.year = in.Take<uint16_t>();
  e.last_write.month = in.Take<uint16_t>();
  e.last_write.day_of_week = in.Take<uint16_t>();
  e.last_write.day = in.Take<uint16_t>();
  e.last_write.hour = in.Take<uint16_t>();
  e.last_write.minute = in.Take<uint16_t>();
  e.last_write.second = in.Take<uint16_t>();
  const uint16_t year = in.Take<uint16_t>();
  const uint8_t flags = in.Take<uint8_t>();
  const size_t cap = 1 + in.Take<uint16_t>() % (2 * kWideWorkUnits);
  // The name: the rest, as UTF-16 units up to a terminator, at most 259 of them.
  size_t units = 0;
  while (units < 259 && in.left >= 2) {
    const char16_t c = in.Take<char16_t>();
    if (c == 0) break;
    e.name[units++] = c;
  }
  e.name[units] = 0;
  const std::u16string name(e.name);
  const bool full = (flags & 1) != 0;

  const std::u16string line = Format(e, year, full, cap);
  if (!full) {
    FUZZ_CHECK(line == name.substr(0, cap - 1), "the short form is not the name");
    return 0;
  }
  // The listing formats into the wide work buffer: there no line is cut.
  const std::u16string whole = Format(e, year, true, kWideWorkUnits);
  FUZZ_CHECK(whole.size() >= name.size() &&
                 whole.compare(whole.size() - name.size(), name.size(), name) == 0,
             "the line does not end with the whole name");
  FUZZ_CHECK(whole.find(u" " + Decimal(e.size) + u" ") != std::u16string::npos,
             "the size %llu is not shown in full", static_cast<unsigned long long>(e.size));
  // The size stands right-aligned in its 10 columns from position 35 (a longer one pushes the
  // rest right), so that it is the number right before the month.
  const std::u16string digits = Decimal(e.size);
  const std::u16string column =
      digits.size() < 10 ? std::u16string(10 - digits.size(), u' ') + digits : digits;
  FUZZ_CHECK(whole.compare(35, column.size() + 1, column + u" ") == 0,
             "the size %llu is not right-aligned in its column",
             static_cast<unsigned long long>(e.size));
  FUZZ_CHECK(line == whole.substr(0, cap - 1), "a short buffer does not hold a prefix of the line");
  return 0;
}
