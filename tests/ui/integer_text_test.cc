// Numbers in dialog fields as the framework reads them, and its two complaints.
#include "platform/ui/integer_text.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(IntegerTextTest, ParsesLikeTheFramework) {
  struct Case {
    std::u16string text;
    std::optional<int32_t> value;
  } cases[] = {
      {u"21", 21},
      {u"  \t-17", -17},
      {u"+8", 8},
      {u"0", 0},
      {u"65536", 65536},
      {u"123abc", 123},  // pasted text after the digits is ignored
      {u"12 34", 12},
      {u"007", 7},
      {u"99999999999", 2147483647},
      {u"-99999999999", -2147483647 - 1},
      {u"-2147483648", -2147483647 - 1},
      {u"", std::nullopt},
      {u"   ", std::nullopt},
      {u"abc", std::nullopt},
      {u"-", std::nullopt},
      {u"+-1", std::nullopt},
      {u"- 1", std::nullopt},
      {u"\uFF11", std::nullopt},  // a full-width digit is no digit
      // Only the first 63 characters are read.
      {std::u16string(62, u' ') + u"5", 5},
      {std::u16string(63, u' ') + u"5", std::nullopt},
      {std::u16string(60, u'9') + u"-1", 2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    int32_t value = -42;
    EXPECT_EQ(platform::ui::ParseFieldInteger(c.text, &value), c.value.has_value());
    EXPECT_EQ(value, c.value.value_or(-42));
  }
}

TEST(IntegerTextTest, FormatsAndComplains) {
  EXPECT_EQ(platform::ui::FormatFieldInteger(-5), u"-5");
  EXPECT_EQ(platform::ui::IntegerRangeMessage(1, 65535),
            u"Please enter an integer between 1 and 65535.");
  EXPECT_EQ(platform::ui::IntegerRangeMessage(0, 99999),
            u"Please enter an integer between 0 and 99999.");
}

}  // namespace
