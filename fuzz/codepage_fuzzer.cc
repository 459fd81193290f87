// The code-page converters, GBK and UTF-8, both ways, into buffers of arbitrary size, and the
// character-boundary cut.
//
// Input: one byte choosing the code page, two bytes of capacity, two of a byte limit, then the
// text (read as ANSI bytes and, separately, as UTF-16 units).
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/support/fuzz_check.h"
#include "platform/codepage.h"

namespace {

// Converts into a heap buffer of exactly `cap` units, so a write past it is caught, and checks the
// result is terminated where the count says.
template <typename Unit, typename Src>
std::basic_string<Unit> Convert(size_t (*convert)(Src, Unit*, size_t, bool*), Src src, size_t cap,
                                bool* complete) {
  std::unique_ptr<Unit[]> out(new Unit[cap]);
  std::memset(out.get(), 0x5A, cap * sizeof(Unit));
  const size_t n = convert(src, out.get(), cap, complete);
  FUZZ_CHECK(n < cap, "%zu units written into %zu", n, cap);
  FUZZ_CHECK(out[n] == 0, "not terminated at the count");
  return std::basic_string<Unit>(out.get(), n);
}

// The whole conversion of ANSI text, in a buffer of one unit per byte.
std::u16string Whole(std::string_view ansi) {
  bool complete = false;
  const std::u16string wide = Convert(platform::AnsiToWide, ansi, ansi.size() + 1, &complete);
  FUZZ_CHECK(complete, "%zu bytes did not fit as many units", ansi.size());
  return wide;
}

bool StartsWith(std::u16string_view s, std::u16string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}
bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const uint32_t code_page = (data[0] & 1) != 0 ? platform::kUtf8CodePage : 936;
  if (platform::AnsiCodePage() != code_page) platform::SetAnsiCodePageForTesting(code_page);
  const size_t cap = 1 + (data[1] | data[2] << 8) % 2048;
  const size_t max_bytes = (data[3] | data[4] << 8) % 2048;
  const std::string_view ansi(reinterpret_cast<const char*>(data + 5), size - 5);
  std::u16string wide_src(ansi.size() / 2, u'\0');
  std::memcpy(wide_src.data(), ansi.data(), wide_src.size() * sizeof(char16_t));
  // Every character needs at most 4 bytes or 2 units, so these buffers hold the whole text.
  const size_t wide_room = ansi.size() + 1;
  const size_t ansi_room = 3 * wide_src.size() + 1;

  // ANSI to UTF-16: at most one unit per byte (callers size their buffers by it); a short buffer
  // holds a prefix of the whole conversion.
  bool complete = false;
  const std::u16string wide = Convert(platform::AnsiToWide, ansi, wide_room, &complete);
  FUZZ_CHECK(complete, "the whole text did not fit %zu units", wide_room);
  const std::u16string cut = Convert(platform::AnsiToWide, ansi, cap, &complete);
  FUZZ_CHECK(StartsWith(wide, cut), "a short conversion is not a prefix of the whole");
  FUZZ_CHECK(complete == (cut == wide), "complete=%d", complete);

  // UTF-16 to ANSI, the same; a short buffer also ends at a character boundary.
  const std::string narrow =
      Convert(platform::WideToAnsi, std::u16string_view(wide_src), ansi_room, &complete);
  FUZZ_CHECK(complete, "the whole text did not fit %zu bytes", ansi_room);
  const std::string narrow_cut =
      Convert(platform::WideToAnsi, std::u16string_view(wide_src), cap, &complete);
  FUZZ_CHECK(StartsWith(narrow, narrow_cut), "a short conversion is not a prefix of the whole");
  FUZZ_CHECK(complete == (narrow_cut == narrow), "complete=%d", complete);
  FUZZ_CHECK(platform::AnsiBoundary(narrow, narrow_cut.size()) == narrow_cut.size(),
             "a short conversion ends inside a character");
  // What the code page itself produced reads back as the same characters.
  std::u16string back =
      Convert(platform::AnsiToWide, std::string_view(narrow), narrow.size() + 1, &complete);
  std::string again =
      Convert(platform::WideToAnsi, std::u16string_view(back), 3 * back.size() + 1, &complete);
  FUZZ_CHECK(again == narrow, "ANSI text of the code page changes on a round trip");

  // The boundary cut: not longer than allowed, never splits a character (the two halves convert
  // to the whole), and loses at most the bytes of one character.
  const size_t b = platform::AnsiBoundary(ansi, max_bytes);
  FUZZ_CHECK(b <= max_bytes || b == ansi.size(), "cut at %zu for a limit of %zu", b, max_bytes);
  FUZZ_CHECK(b <= ansi.size(), "cut past the end");
  if (ansi.size() <= max_bytes) {
    FUZZ_CHECK(b == ansi.size(), "a text within the limit was cut");
  } else {
    // glibc's UTF-8 reader still takes F8..FD as the first bytes of the old 5- and 6-byte forms:
    // it waits for their end before it rejects them, so a cut may fall up to 5 bytes back.
    const size_t longest_character = code_page == platform::kUtf8CodePage ? 6 : 2;
    FUZZ_CHECK(b + longest_character > max_bytes, "cut at %zu for a limit of %zu", b, max_bytes);
    const std::u16string head = Whole(ansi.substr(0, b));
    const std::u16string tail = Whole(ansi.substr(b));
    FUZZ_CHECK(head + tail == wide, "the cut at %zu splits a character", b);
  }
  return 0;
}
