/*
 * Folds only A to Z before comparing byte by byte; equality is a prefix match between texts of the
 * same length.
 */
#include "platform/ascii_text.h"

namespace platform {

namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool AsciiEqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && AsciiStartsWithIgnoreCase(a, b);
}

bool AsciiStartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  // The loop indexes text up to the prefix's length, so a shorter text must leave first.
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (AsciiLower(text[i]) != AsciiLower(prefix[i])) return false;
  }
  return true;
}

}  // namespace platform
