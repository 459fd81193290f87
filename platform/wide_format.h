// printf-style formatting over UTF-16, with the arguments checked at compile time.
//
// Conversions: "%s" a UTF-16 string, "%d" a signed 32-bit integer, "%u" an unsigned 32-bit integer,
// "%%" a percent sign. A 64-bit unsigned argument prints in full through "%d" or "%u" (sizes); each
// may carry the flags "-" (left-align) and "0" (zero-pad) and a width. An argument of the wrong
// kind for its conversion, or a missing one, prints nothing; extra arguments are ignored. The
// format is always a literal of the program: outside text is an argument, so a "%" in it is printed
// as it stands.
//
// Thread contract: pure functions, safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace platform {

struct FormatArg {
  enum class Kind { kInt, kUnsigned, kUnsigned64, kText } kind;
  uint64_t bits = 0;  // the value's own bits; kInt holds an int32_t
  std::u16string_view text;

  FormatArg(int32_t v) : kind(Kind::kInt), bits(static_cast<uint32_t>(v)) {}
  FormatArg(uint32_t v) : kind(Kind::kUnsigned), bits(v) {}
  FormatArg(uint64_t v) : kind(Kind::kUnsigned64), bits(v) {}
  FormatArg(std::u16string_view v) : kind(Kind::kText), text(v) {}
  FormatArg(const char16_t* v) : kind(Kind::kText), text(v) {}
  FormatArg(const std::u16string& v) : kind(Kind::kText), text(v) {}
};

// Appends the formatted text to `out`.
void FormatWideArgs(std::u16string& out, std::u16string_view format, const FormatArg* args,
                    size_t count);

// Writes the formatted text into `dst` (capacity `cap` units, terminator included). Returns false
// when it did not fit; `dst` then holds a terminated prefix.
bool FormatWideArgs(char16_t* dst, size_t cap, std::u16string_view format, const FormatArg* args,
                    size_t count);

template <typename... Args>
void FormatWide(std::u16string& out, std::u16string_view format, const Args&... args) {
  const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
  FormatWideArgs(out, format, list, sizeof...(Args));
}

template <typename... Args>
bool FormatWideInto(char16_t* dst, size_t cap, std::u16string_view format, const Args&... args) {
  const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
  return FormatWideArgs(dst, cap, format, list, sizeof...(Args));
}

}  // namespace platform
