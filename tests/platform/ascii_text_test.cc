/*
 * Runs AsciiEqualsIgnoreCase and AsciiStartsWithIgnoreCase over one table of texts and words and
 * compares both answers with the expected ones.
 */
#include "platform/ascii_text.h"

#include <gtest/gtest.h>

namespace {

// A row with equal set must also have starts set, since a text equal to the word begins with it.
struct Case {
  const char* text;
  const char* word;
  bool equal;
  bool starts;
};

TEST(AsciiText, LettersMatchInEitherCaseAndOtherBytesExactly) {
  // "[" and "{", like "@" and "`", differ only by 0x20, the bit between upper and lower case, so
  // ignoring that bit in every byte would wrongly match them.
  const Case cases[] = {
      {"UTF8 ON", "UTF8 ON", true, true},
      {"utf8 on", "UTF8 ON", true, true},
      {"Utf8 oN", "UTF8 ON", true, true},
      {"UTF8 ON ", "UTF8 ON", false, true},
      {"UTF8", "UTF8 ON", false, false},
      {"", "", true, true},
      {"anonymous", "anonymous", true, true},
      {"ANONYMOUS42", "anonymous", false, true},
      {"anonymou", "anonymous", false, false},
      {"\xC4\xE3", "\xC4\xE3", true, true},
      // A code-page byte is no letter: no folding of its own.
      {"\xC4\xE3", "\xE4\xE3", false, false},
      {"[", "{", false, false},
      {"@", "`", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.word);
    EXPECT_EQ(platform::AsciiEqualsIgnoreCase(c.text, c.word), c.equal);
    EXPECT_EQ(platform::AsciiStartsWithIgnoreCase(c.text, c.word), c.starts);
  }
}

}  // namespace
