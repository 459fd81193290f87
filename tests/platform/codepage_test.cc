#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>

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

TEST_F(CodePageTest, DefaultsToGbkAndFollowsTheHive) {
  SetAnsiCodePageForTesting(0);
  EXPECT_EQ(AnsiCodePage(), 936u);
  WriteHive(
      "Windows Registry Editor Version 5.00\n"
      "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Nls\\CodePage]\n"
      "\"ACP\"=\"65001\"\n");
  SetAnsiCodePageForTesting(0);
  EXPECT_EQ(AnsiCodePage(), 65001u);
  EXPECT_EQ(ToAnsi(u"\u6B22\u8FCE"), "\xE6\xAC\xA2\xE8\xBF\x8E");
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
