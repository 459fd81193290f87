/*
 * Pins down the text of directory listings: the exact columns of a full line, the bare name of a
 * short one, truncation to a small buffer, the parsing of the list command's argument and the path
 * of the temporary listing file. Entry builds a directory entry by hand and Line formats it
 * against a fixed current year, so the expected strings do not depend on the clock or on real
 * files.
 */
#include "fileservice/listing.h"

#include <gtest/gtest.h>

#include <string>

#include "fileservice/listing_target.h"
#include "platform/wide_string.h"

namespace {

// The zeros in last_write are the weekday and the fields after the minute, which the expected
// lines do not show.
platform::FindData Entry(const std::u16string& name, uint64_t size, uint16_t year, uint16_t month,
                         uint16_t day, uint16_t hour, uint16_t minute, uint32_t attributes = 0x80) {
  platform::FindData e{};
  e.attributes = attributes;
  e.size = size;
  e.last_write = {year, month, 0, day, hour, minute, 0};
  platform::WideCopy(e.name, 260, name);
  return e;
}

std::u16string Line(const platform::FindData& e, bool full = true) {
  char16_t out[520];
  // With 2026 as the current year, an entry of 2026 shows its time and one of 2003 shows its year
  // in the same width.
  FormatListLine(e, 2026, full, out, 520);
  return out;
}

// Besides the widths, the cases show that the exe suffix counts in either letter case but not when
// it is the whole name, that read-only removes each w, and that percent signs in a name are
// copied, not taken as a format.
TEST(ListLine, ColumnsCharacterForCharacter) {
  // These 25 units follow the 10 of the mode, so the size column starts at offset 35.
  const std::u16string owner_group = u"   1    \u5BBF\u4E3B        \u7EC4      ";
  struct Case {
    platform::FindData entry;
    std::u16string line;
  } const cases[] = {
      {Entry(u"report.txt", 1234, 2026, 2, 5, 9, 7),
       u"-rw-rw-rw-" + owner_group + u"      1234 Feb  5  9:07 report.txt"},
      {Entry(u"report.txt", 1234, 2003, 9, 15, 9, 7),
       u"-rw-rw-rw-" + owner_group + u"      1234 Sep 15  2003 report.txt"},
      {Entry(u"SETUP.EXE", 1, 2026, 12, 31, 23, 59),
       u"-rwxrwxrwx" + owner_group + u"         1 Dec 31 23:59 SETUP.EXE"},
      {Entry(u"setup.exe", 1, 2026, 1, 1, 0, 0),
       u"-rwxrwxrwx" + owner_group + u"         1 Jan  1  0:00 setup.exe"},
      {Entry(u".exe", 1, 2026, 1, 1, 0, 0),
       u"-rw-rw-rw-" + owner_group + u"         1 Jan  1  0:00 .exe"},
      {Entry(u"ro.txt", 0, 2026, 1, 1, 0, 0, 0x01),
       u"-r--r--r--" + owner_group + u"         0 Jan  1  0:00 ro.txt"},
      {Entry(u"ro.exe", 0, 2026, 1, 1, 0, 0, 0x01),
       u"-r-xr-xr-x" + owner_group + u"         0 Jan  1  0:00 ro.exe"},
      {Entry(u"dir", 0, 2026, 1, 1, 0, 0, 0x10),
       u"drwxrwxrwx" + owner_group + u"         0 Jan  1  0:00 dir"},
      {Entry(u"rodir", 0, 2026, 1, 1, 0, 0, 0x11),
       u"dr-xr-xr-x" + owner_group + u"         0 Jan  1  0:00 rodir"},
      // Sizes are the full 64-bit number and push the rest right when longer than the column.
      {Entry(u"big", 3000000000ull, 2026, 1, 1, 0, 0),
       u"-rw-rw-rw-" + owner_group + u"3000000000 Jan  1  0:00 big"},
      {Entry(u"huge", 123456789012ull, 2026, 1, 1, 0, 0),
       u"-rw-rw-rw-" + owner_group + u"123456789012 Jan  1  0:00 huge"},
      {Entry(u"a b %s%n", 5, 2026, 1, 1, 0, 0),
       u"-rw-rw-rw-" + owner_group + u"         5 Jan  1  0:00 a b %s%n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Line(c.entry), c.line) << platform::WideToUtf8(c.line);
  }
  const std::u16string l = Line(cases[0].entry);
  // The size fills offsets 35 to 44, a space follows, the date takes 46 to 57 and the name starts
  // at 59. Offsets count UTF-16 units, not bytes.
  EXPECT_EQ(l.substr(35, 10), u"      1234");
  EXPECT_EQ(l.substr(46, 3), u"Feb");
  EXPECT_EQ(l.substr(59), u"report.txt");
}

// The largest size has 20 digits, ten more than its column, so the line is 35 + 20 + 1 + 12 + 1 +
// 259 = 328 units, well within the 520 of the buffer.
TEST(ListLine, TheLongestLineFitsAndAShortBufferGetsItsStart) {
  const platform::FindData longest =
      Entry(std::u16string(259, u'n'), ~0ull, 2003, 12, 31, 23, 59, 0x01);
  const std::u16string whole = Line(longest);
  EXPECT_EQ(whole.substr(35, 21), u"18446744073709551615 ");
  EXPECT_EQ(whole.substr(whole.size() - 260), u" " + std::u16string(259, u'n'));
  // The capacity includes the terminator: 1 gives an empty string, and 36 gives the 35 units
  // before the size.
  for (const size_t cap : {1, 2, 11, 36, 60, 100}) {
    char16_t out[520];
    FormatListLine(longest, 2026, true, out, cap);
    EXPECT_EQ(std::u16string(out), whole.substr(0, cap - 1)) << cap;
  }
}

TEST(ListLine, NamesOnly) {
  // The short form is the name alone, without a mark for directories or a line ending.
  EXPECT_EQ(Line(Entry(u"dir", 0, 2026, 1, 1, 0, 0, 0x10), false), u"dir");
}

// The input is what follows the command word, so it starts with a space; text that does not, such
// as "x", yields no path. Only words before the path count as options: " a -b" keeps its "-b", and
// a trailing space stays part of the path.
TEST(ListArgument, LeadingOptionWordsAreSkipped) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {" -la", ""},
      {" -la sub", "sub"},
      {" -a -l  sub dir", "sub dir"},
      {" sub dir ", "sub dir "},
      {"  sub", "sub"},
      {" -", ""},
      {" -- -x", ""},
      {" ./-x", "./-x"},
      {"x", ""},
      {"-la", ""},
      {" a -b", "a -b"},
  };
  for (const auto& [after_command, path] : cases) {
    EXPECT_STREQ(SkipListOptions(after_command), path) << '"' << after_command << '"';
  }
}

TEST(ListLine, TemporaryFileIsBesideTheProgram) {
  char16_t path[260];
  // The number passed in becomes the file's extension, so different numbers give different files.
  ListingFilePath(42, path, 260);
  EXPECT_EQ(std::u16string(path), u"\\Program Files\\vorsend\\vorsend.42");
}

}  // namespace
