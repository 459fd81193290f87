/*
 * Checks the wide-character formatter in both its forms: one fills a string, the other writes into
 * a buffer of limited room and returns whether the whole text fitted. The expectations fix how
 * widths, signs, missing arguments and arguments of the wrong kind come out.
 */
#include "platform/wide_format.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(WideFormat, Conversions) {
  struct Case {
    std::u16string expected;
    std::u16string got;
  };
  // Each call formats into a fresh string, so one row's result cannot leak into the next.
  auto f = [](std::u16string_view fmt, auto... args) {
    std::u16string out;
    FormatWide(out, fmt, args...);
    return out;
  };
  const Case cases[] = {
      {u"220 Brivo", f(u"%d %s", 220, u"Brivo")},
      {u"-5|4294967295", f(u"%d|%u", -5, 0xFFFFFFFFu)},
      {u"   宿主   ", f(u"%8s", u"宿主   ")},
      {u"1234      |", f(u"%-10d|", 1234)},
      {u" 9:07", f(u"%2d:%02d", 9, 7)},
      {u" 2003", f(u" %04d", 2003)},
      {u"-0042", f(u"%05d", -42)},
      {u"100% %d", f(u"100%% %s", u"%d")},
      {u"RETR %s%n", f(u"%s", u"RETR %s%n")},
      {u"x", f(u"x%s")},             // missing argument prints nothing
      {u"n=", f(u"n=%d", u"text")},  // wrong kind prints nothing
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(WideFormat, BoundedFormTellsWhenItDidNotFit) {
  char16_t buf[6];
  EXPECT_TRUE(FormatWideInto(buf, 6, u"%s", u"abcde"));
  EXPECT_EQ(std::u16string(buf), u"abcde");
  // The five letters fill the room beside the terminator, so the digit is dropped and the result
  // is false.
  EXPECT_FALSE(FormatWideInto(buf, 6, u"%s%d", u"abcde", 1));
  EXPECT_EQ(std::u16string(buf), u"abcde");
  // Literal text, padding and arguments alike are cut where the room ends.
  struct Case {
    size_t cap;
    bool fits;
    std::u16string expected;
    std::u16string_view format;
  };
  // The argument is 12 in each row. "ab%-4d|" makes seven characters, so room 8 fits it with its
  // terminator, 7 loses the bar and 6 a padding space too.
  const Case cases[] = {
      {1, false, u"", u"x"},
      {4, false, u"abc", u"abcdef"},
      {8, true, u"ab12  |", u"ab%-4d|"},
      {7, false, u"ab12  ", u"ab%-4d|"},
      {6, false, u"ab12 ", u"ab%-4d|"},
      {5, false, u"ab  ", u"ab%4d|"},
      {8, false, u"ab  12|", u"ab%4d|cd"},
  };
  for (const Case& c : cases) {
    // The array is larger than the caps in the table, so the cap alone decides where the text is
    // cut.
    char16_t out[16];
    EXPECT_EQ(FormatWideInto(out, c.cap, c.format, 12), c.fits) << c.cap;
    EXPECT_EQ(std::u16string(out), c.expected) << c.cap;
  }
}

}  // namespace
}  // namespace platform
