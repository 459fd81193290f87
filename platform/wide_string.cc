/*
 * Handles terminated UTF-16 text in fixed buffers, converts between UTF-16 and UTF-8, and compares
 * text without regard to ASCII case. Towards UTF-8, NextCodePoint feeds EncodeUtf8; the other way,
 * Utf8ToWide decodes the bytes itself and stores through AppendUtf16. Malformed input does not
 * stop either conversion: U+FFFD takes its place.
 */
#include "platform/wide_string.h"

#include <cstring>

namespace platform {

size_t WideLength(const char16_t* s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// Truncates when the text is too long: "abcd" into capacity 4 leaves "abc" and returns false. The
// cut counts units, so it can split a surrogate pair.
bool WideCopy(char16_t* dst, size_t cap, std::u16string_view src) {
  if (cap == 0) return false;
  const bool fits = src.size() < cap;
  const size_t n = fits ? src.size() : cap - 1;
  std::memmove(dst, src.data(), n * sizeof(char16_t));
  dst[n] = 0;
  return fits;
}

// All or nothing, unlike WideCopy: on false the buffer is unchanged. It must already be
// terminated, as its length is measured first.
bool WideAppend(char16_t* dst, size_t cap, std::u16string_view src) {
  const size_t len = WideLength(dst);
  if (len + src.size() >= cap) return false;
  std::memmove(dst + len, src.data(), src.size() * sizeof(char16_t));
  dst[len + src.size()] = 0;
  return true;
}

namespace {

void AppendUtf16(char32_t c, std::u16string& out) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    // For example, U+1F600 leaves 0xF600, which splits into 0xD83D and 0xDE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

}  // namespace

// Requires *i to be below s.size(), and advances it by two for a valid pair, otherwise by one. A
// unit after a lone high surrogate is left for the next call.
char32_t NextCodePoint(std::u16string_view s, size_t* i) {
  char32_t c = s[(*i)++];
  if (c >= 0xD800 && c <= 0xDBFF && *i < s.size() && s[*i] >= 0xDC00 && s[*i] <= 0xDFFF) {
    c = 0x10000 + ((c - 0xD800) << 10) + (s[(*i)++] - 0xDC00);
  } else if (c >= 0xD800 && c <= 0xDFFF) {
    c = 0xFFFD;
  }
  return c;
}

// The caller provides room for four bytes; no terminator is written.
size_t EncodeUtf8(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

void WideToUtf8(std::u16string_view s, std::string& out) {
  out.clear();
  char bytes[4];
  for (size_t i = 0; i < s.size();) out.append(bytes, EncodeUtf8(NextCodePoint(s, &i), bytes));
}

std::string WideToUtf8(std::u16string_view s) {
  std::string out;
  WideToUtf8(s, out);
  return out;
}

std::u16string Utf8ToWide(std::string_view s) {
  std::u16string out;
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    int extra;
    char32_t c;
    if (b < 0x80) {
      extra = 0, c = b;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1, c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, c = b & 0x07;
    } else {
      AppendUtf16(0xFFFD, out);
      ++i;
      continue;
    }
    bool ok = true;
    for (int k = 1; ok && k <= extra; ++k) {
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
        ok = false;
      } else {
        c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      }
    }
    // The smallest value each length may encode, indexed by the continuation count. It rejects
    // overlong forms: C0 80 decodes to 0, below 0x80.
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (!ok || c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      AppendUtf16(0xFFFD, out);
      // Skips only the lead byte, so a valid character right behind a broken sequence survives. A
      // cut-off E2 82 therefore yields two U+FFFD.
      ++i;
      continue;
    }
    AppendUtf16(c, out);
    i += extra + 1;
  }
  return out;
}

char16_t WideAsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? c + 32 : c; }

bool WideEqualsIgnoreAsciiCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (WideAsciiLower(a[i]) != WideAsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace platform
