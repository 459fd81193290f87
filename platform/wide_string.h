// Helpers for the program's UTF-16 text: bounded copies into fixed buffers and the UTF-8 form that
// the host (file names, standard output, the hive file) uses.
//
// Thread contract: every function here is pure and safe to call from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Number of units before the terminator.
size_t WideLength(const char16_t* s);

// Copies `src` into `dst` (capacity `cap` units, terminator included). Returns false, leaving `dst`
// as a terminated prefix, when `src` does not fit.
bool WideCopy(char16_t* dst, size_t cap, std::u16string_view src);

// Appends `src` to the terminated string in `dst`; false (and `dst` unchanged) when it does not
// fit.
bool WideAppend(char16_t* dst, size_t cap, std::u16string_view src);

// The code point that starts at s[*i], *i stepped past it: a surrogate pair reads as one code
// point, an unpaired surrogate as U+FFFD.
char32_t NextCodePoint(std::u16string_view s, size_t* i);
// The UTF-8 form of `c` into `out` (room for 4 bytes); returns its length.
size_t EncodeUtf8(char32_t c, char* out);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string WideToUtf8(std::u16string_view s);
void WideToUtf8(std::u16string_view s, std::string& out);

// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
std::u16string Utf8ToWide(std::string_view s);

// ASCII letters folded to lower case, other units unchanged.
char16_t WideAsciiLower(char16_t c);
bool WideEqualsIgnoreAsciiCase(std::u16string_view a, std::u16string_view b);

}  // namespace platform
