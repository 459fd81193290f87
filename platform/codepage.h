// The device's ANSI code page and the conversions between it and UTF-16.
//
// The code page is the value "ACP" of the hive key
// HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Nls\CodePage: 65001 (UTF-8, as a Linux
// file system names its files and today's clients speak) when absent, 936 for GBK, any other
// number for the code page iconv knows as "CP<number>". It is read once,
// at the first conversion. A character the target cannot represent, or a malformed source byte,
// becomes "?". Conversions stop at a character boundary when the output is full, and always
// terminate the output.
//
// Thread contract: safe on any thread; each thread keeps its own converters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The key below HKEY_LOCAL_MACHINE that holds "ACP".
inline constexpr char16_t kCodePageKey[] = u"System\\CurrentControlSet\\Control\\Nls\\CodePage";

constexpr uint32_t kUtf8CodePage = 65001;
constexpr uint32_t kGbkCodePage = 936;
constexpr uint32_t kDefaultAnsiCodePage = kUtf8CodePage;

uint32_t AnsiCodePage();

// Converts `src` into `dst` (capacity `cap` units with the terminator). Returns the number of units
// written; `*complete` (when given) tells whether all of `src` fit.
size_t AnsiToWide(std::string_view src, char16_t* dst, size_t cap, bool* complete = nullptr);
size_t WideToAnsi(std::u16string_view src, char* dst, size_t cap, bool* complete = nullptr);

// Whether the code page has every character of `text`: converted there and back, it is `text`
// again (no "?" stands in for a character).
bool AnsiRepresents(std::u16string_view text);

// Length of the longest prefix of `text` of at most `max_bytes` bytes that ends at a character
// boundary of the code page.
size_t AnsiBoundary(std::string_view text, size_t max_bytes);

// Tests choose the code page; 0 returns to the hive's value at the next conversion.
void SetAnsiCodePageForTesting(uint32_t code_page);

}  // namespace platform
