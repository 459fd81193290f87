#include "platform/codepage.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "platform/wide_string.h"
#include "tests/support/device_fixture.h"

namespace platform {
namespace {

class CodePageTest : public DeviceTest {};

std::u16string ToWide(std::string_view s) {
  std::u16string out(s.size() + 1, u'\0');  // every byte gives at most one unit
  out.resize(AnsiToWide(s, out.data(), out.size()));
  return out;
}

std::string ToAnsi(std::u16string_view s, size_t cap = 512, bool* complete = nullptr) {
  std::string out(cap, '\0');
  out.resize(WideToAnsi(s, out.data(), cap, complete));
  return out;
}

TEST_F(CodePageTest, DefaultsToUtf8AndFollowsTheHive) {
  SetAnsiCodePageForTesting(0);
  EXPECT_EQ(AnsiCodePage(), 65001u);
  EXPECT_EQ(ToAnsi(u"\u6B22\u8FCE"), "\xE6\xAC\xA2\xE8\xBF\x8E");
  WriteHive(
      "Windows Registry Editor Version 5.00\n"
      "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Nls\\CodePage]\n"
      "\"ACP\"=\"936\"\n");
  SetAnsiCodePageForTesting(0);
  EXPECT_EQ(AnsiCodePage(), 936u);
  EXPECT_EQ(ToAnsi(u"\u6B22\u8FCE"), "\xBB\xB6\xD3\xAD");
}

TEST_F(CodePageTest, GbkConvertsBothWaysAndMarksWhatItLacks) {
  const std::string gbk = "\xBB\xB6\xD3\xAD";  // 欢迎
  EXPECT_EQ(ToWide(gbk), u"\u6B22\u8FCE");
  EXPECT_EQ(ToAnsi(u"\u6B22\u8FCE"), gbk);
  EXPECT_EQ(ToAnsi(u"a\uD55C\U0001F600b"), "a??b") << "Hangul and emoji are not in GBK";
  EXPECT_EQ(ToAnsi(u"x\xD800y"), "x?y") << "an unpaired surrogate";
  EXPECT_EQ(ToWide("a\xFF"
                   "b"),
            u"a?b")
      << "a byte that starts no character";
  EXPECT_EQ(ToWide("a\xBB"), u"a?") << "a character cut off at the end";
}

TEST_F(CodePageTest, ATextIsRepresentedOnlyWhenEveryCharacterComesBack) {
  // (code page, text, whether it has every character)
  struct Case {
    uint32_t code_page;
    std::u16string text;
    bool represented;
  };
  const Case cases[] = {
      {936, u"bob", true},
      {936, u"\u5F20\u4E09", true},
      {936, u"\u0133", false},
      {936, u"a?b", true},
      {936, u"", true},
      {1252, u"caf\u00E9", true},
      {1252, u"\u5F20", false},
      {65001, u"\u0133\u5F20", true},
      {65001, u"\U0001F600", true},
      {936, u"b\u00E9\u5F20\u0133", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code_page);
    SetAnsiCodePageForTesting(c.code_page);
    EXPECT_EQ(AnsiRepresents(c.text), c.represented);
  }
  SetAnsiCodePageForTesting(0);
}

TEST_F(CodePageTest, FullOutputStopsAtACharacterBoundary) {
  bool complete = true;
  // Three double-byte characters into room for two and a half.
  EXPECT_EQ(ToAnsi(u"\u6B22\u8FCE\u6B22", 6, &complete), "\xBB\xB6\xD3\xAD");
  EXPECT_FALSE(complete);
  char16_t wide[3];
  EXPECT_EQ(AnsiToWide("abcd", wide, 3, &complete), 2u);
  EXPECT_FALSE(complete);
  EXPECT_EQ(std::u16string(wide), u"ab");
  EXPECT_EQ(AnsiToWide("ab", wide, 3, &complete), 2u);
  EXPECT_TRUE(complete);
}

// The whole text through iconv at once: what WideToAnsi must give for a text the code page holds.
std::string IconvWhole(const char* code_page, std::u16string_view text) {
  iconv_t cd = iconv_open(code_page, "UTF-16LE");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << code_page;
  std::string out(4 * text.size() + 4, '\0');
  char* in = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
  size_t in_left = text.size() * sizeof(char16_t);
  char* o = out.data();
  size_t o_left = out.size();
  EXPECT_NE(iconv(cd, &in, &in_left, &o, &o_left), static_cast<size_t>(-1)) << code_page;
  iconv_close(cd);
  out.resize(out.size() - o_left);
  return out;
}

TEST_F(CodePageTest, MixedTextsMatchTheConverterInEveryKindOfCodePage) {
  struct Case {
    uint32_t code_page;
    const char* iconv_name;
    std::u16string_view text;
  };
  // GBK, UTF-8 and the Windows Latin code page write ASCII as itself; EBCDIC does not.
  const Case cases[] = {
      {936, "GBK", u""},
      {936, "GBK", u"plain ASCII, digits 0123 and marks !#%&*+-./:;<=>?@[]^_{|}~"},
      {936, "GBK",
       u"-rw-rw-rw-   1     \u5BBF\u4E3B        \u7EC4   0          Dec 22 11:44 a.txt"},
      {936, "GBK", u"\u6B22\u8FCE"},
      {936, "GBK", u"\u6B22a\u8FCEb\u6B22"},
      {936, "GBK", u"tab\tand\r\nline ends"},
      {kUtf8CodePage, "UTF-8", u"\u6B22a\u8FCEb \U0001F600 caf\u00E9"},
      {kUtf8CodePage, "UTF-8", u"-rw-rw-rw-   1     \u5BBF\u4E3B        \u7EC4   0 a.txt"},
      {1252, "CP1252", u"caf\u00E9 na\u00EFve \u00E9t\u00E9"},
      {500, "CP500", u"A1 b2 caf\u00E9"},
  };
  for (const Case& c : cases) {
    SetAnsiCodePageForTesting(c.code_page);
    bool complete = false;
    EXPECT_EQ(ToAnsi(c.text, 512, &complete), IconvWhole(c.iconv_name, c.text))
        << c.iconv_name << ": " << WideToUtf8(c.text);
    EXPECT_TRUE(complete) << c.iconv_name << ": " << WideToUtf8(c.text);
  }
}

// The whole narrow text through iconv at once: what AnsiToWide must give for a well-formed text.
std::u16string IconvWholeToWide(const char* code_page, std::string_view text) {
  iconv_t cd = iconv_open("UTF-16LE", code_page);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << code_page;
  std::u16string out(text.size() + 1, u'\0');
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* o = reinterpret_cast<char*>(out.data());
  size_t o_left = out.size() * sizeof(char16_t);
  EXPECT_NE(iconv(cd, &in, &in_left, &o, &o_left), static_cast<size_t>(-1)) << code_page;
  iconv_close(cd);
  out.resize(out.size() - o_left / sizeof(char16_t));
  return out;
}

TEST_F(CodePageTest, NarrowTextsMatchTheConverterInEveryKindOfCodePage) {
  struct Case {
    uint32_t code_page;
    const char* iconv_name;
    std::string_view text;
  };
  // Plain ASCII is widened without the converter where the code page reads it as itself; a GBK
  // character whose second byte is ASCII ("\x81\x40") and EBCDIC must still come out right.
  const Case cases[] = {
      {936, "GBK", ""},
      {936, "GBK", "Entering Passive Mode (127,0,0,1,4,1)."},
      {936, "GBK", "marks !#%&*-./:;<=>?@[]^_{|}$ and + and ~ and \x1B"},
      {936, "GBK",
       "a\x81\x40"
       "b\xBB\xB6"},
      {936, "GBK", "\x81\x40"},
      {kUtf8CodePage, "UTF-8", "caf\xC3\xA9 and plain"},
      {kUtf8CodePage, "UTF-8", "Transfer complete."},
      {1252, "CP1252", "na\xEFve"},
      {500, "CP500", "\xC1\xF1\x40\x82\xF2"},
  };
  for (const Case& c : cases) {
    SetAnsiCodePageForTesting(c.code_page);
    std::u16string wide(c.text.size() + 1, u'\0');
    bool complete = false;
    wide.resize(AnsiToWide(c.text, wide.data(), wide.size(), &complete));
    EXPECT_EQ(wide, IconvWholeToWide(c.iconv_name, c.text)) << c.iconv_name << ": " << c.text;
    EXPECT_TRUE(complete) << c.iconv_name << ": " << c.text;
  }
}

TEST_F(CodePageTest, MixedTextStopsWhereTheRoomEnds) {
  struct Case {
    size_t cap;  // including the terminator
    const char* expected;
  };
  // "a欢b迎" in GBK is a, two bytes, b, two bytes.
  const Case cases[] = {{1, ""},
                        {2, "a"},
                        {3, "a"},
                        {4, "a\xBB\xB6"},
                        {5,
                         "a\xBB\xB6"
                         "b"},
                        {6,
                         "a\xBB\xB6"
                         "b"},
                        {7,
                         "a\xBB\xB6"
                         "b\xD3\xAD"}};
  // The second pass meets the runs the first one converted already.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& c : cases) {
      bool complete = true;
      EXPECT_EQ(ToAnsi(u"a\u6B22b\u8FCE", c.cap, &complete), c.expected) << "room " << c.cap;
      EXPECT_EQ(complete, c.cap == 7) << "room " << c.cap;
    }
  }
  bool complete = false;
  EXPECT_EQ(ToAnsi(u"x\xD800y\U0001F600z", 512, &complete), "x?y?z")
      << "an unpaired surrogate, and a pair GBK lacks, between ASCII";
  EXPECT_TRUE(complete);
}

// Characters that the converter drops write nothing, so a text that ends in them fits the room
// its other characters need: glibc drops the Unicode tag characters (U+E0000 to U+E007F) in code
// pages that lack them. Both ways of converting: runs between ASCII (GBK) and the whole text at
// once (EBCDIC).
TEST_F(CodePageTest, CharactersThatWriteNothingNeedNoRoom) {
  struct Case {
    uint32_t code_page;
    const char* iconv_name;
    std::u16string_view text;
    size_t cap;  // including the terminator
    bool complete;
  };
  const Case cases[] = {
      {936, "GBK", u"ab\U000E0025", 3, true},
      {936, "GBK", u"a\u6B22\U000E0041\U000E0042", 4, true},
      {936, "GBK", u"\u6B22\U000E0041", 3, true},
      {936, "GBK", u"ab\U000E0041c", 3, false},
      {936, "GBK", u"a\u6B22\U000E0041\u8FCE", 4, false},
      {936, "GBK", u"ab\U000E0041\xD800", 3, false},  // the unpaired surrogate is a "?"
      {500, "CP500", u"ab\U000E0025", 3, true},
      {500, "CP500", u"ab\U000E0041c", 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.iconv_name << " " << WideToUtf8(c.text));
    SetAnsiCodePageForTesting(c.code_page);  // which also forgets the runs converted before
    bool complete = !c.complete;
    const std::string cut = ToAnsi(c.text, c.cap, &complete);
    EXPECT_EQ(complete, c.complete);
    const std::string whole = ToAnsi(c.text);
    ASSERT_EQ(whole.size() < c.cap, c.complete) << "the case does not test the room";
    EXPECT_EQ(cut == whole, c.complete);
    EXPECT_EQ(whole.substr(0, cut.size()), cut);
    // Again, with the runs known.
    complete = !c.complete;
    EXPECT_EQ(ToAnsi(c.text, c.cap, &complete), cut);
    EXPECT_EQ(complete, c.complete);
  }
  SetAnsiCodePageForTesting(936);
  EXPECT_EQ(IconvWhole("GBK", u"a\U000E0041b"), "ab") << "the converter no longer drops them";
}

TEST_F(CodePageTest, BoundaryNeverSplitsACharacter) {
  const std::string gbk = "a\xBB\xB6\xD3\xAD";
  EXPECT_EQ(AnsiBoundary(gbk, 10), 5u);
  EXPECT_EQ(AnsiBoundary(gbk, 4), 3u);
  EXPECT_EQ(AnsiBoundary(gbk, 3), 3u);
  EXPECT_EQ(AnsiBoundary(gbk, 2), 1u);
  EXPECT_EQ(AnsiBoundary("a\xFF\xFF\xFF", 3), 3u) << "rejected bytes stand alone";
  SetAnsiCodePageForTesting(kUtf8CodePage);
  const std::string utf8 = "\xE6\xAC\xA2\xE8\xBF\x8E";
  EXPECT_EQ(AnsiBoundary(utf8, 5), 3u);
  EXPECT_EQ(AnsiBoundary(utf8, 6), 6u);
}

}  // namespace
}  // namespace platform
