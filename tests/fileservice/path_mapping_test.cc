/*
 * Checks how a client's path argument is joined to the session's current directory to give a
 * device path with backslashes, and how a listing pattern is appended to a folder. The root is the
 * empty string throughout, and a result that would be too long is refused instead of cut.
 */
#include "fileservice/path_mapping.h"

#include <gtest/gtest.h>

#include <string>

#include "session/session.h"

namespace {

std::u16string Resolve(const std::u16string& current, const std::u16string& argument) {
  char16_t out[kPathUnits];
  // The marker cannot be mistaken for a path, since resolved paths are empty or start with a
  // backslash.
  if (!ResolvePath(current.c_str(), out, argument.c_str())) return u"<too long>";
  return out;
}

// Only leading dots are worked out: each ".." drops one level and stops at the root, even when a
// name follows directly, as in "..x". A ".." further in stays as text. One trailing separator is
// removed, so "a.txt//" keeps one.
TEST(ResolvePath, FromMyDocuments) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"a.txt", u"\\My Documents\\a.txt"},
      {u"./a.txt", u"\\My Documents\\a.txt"},
      {u".\\a.txt", u"\\My Documents\\a.txt"},
      {u"sub/b.txt", u"\\My Documents\\sub\\b.txt"},
      {u"..", u""},
      {u"../Temp/x", u"\\Temp\\x"},
      {u"..x", u"\\x"},
      {u"sub/../x", u"\\My Documents\\sub\\..\\x"},
      {u"/Windows/", u"\\Windows"},
      {u"//Windows", u"\\Windows"},
      {u"/", u""},
      {u"", u""},
      {u"../../..", u""},
      {u"../..x/y", u"\\x\\y"},
      {u"a.txt/", u"\\My Documents\\a.txt"},
      {u"a.txt//", u"\\My Documents\\a.txt\\"},
      {u"/../etc", u"\\..\\etc"},  // not worked out; the file system keeps it inside storage
      {u"./", u"\\My Documents"},
  };
  for (const auto& [argument, expected] : cases) {
    EXPECT_EQ(Resolve(u"\\My Documents", argument), expected)
        << std::string(argument.begin(), argument.end());
  }
}

TEST(ResolvePath, OtherCurrentDirectories) {
  EXPECT_EQ(Resolve(u"", u"a.txt"), u"\\a.txt") << "from the root";
  EXPECT_EQ(Resolve(u"\\", u"sub"), u"\\sub");
  // The trailing backslash leaves an empty last part, so ".." removes just that and stays in the
  // same folder.
  EXPECT_EQ(Resolve(u"\\Storage Card\\", u".."), u"\\Storage Card");
  EXPECT_EQ(Resolve(u"\\a\\b", u"../.."), u"");
  EXPECT_EQ(Resolve(u"\\a\\b", u"../../../.."), u"");
  EXPECT_EQ(Resolve(u"\\a/b", u"c"), u"\\a\\b\\c");
}

TEST(ResolvePath, LongResultsAreRefused) {
  const std::u16string dir = u"\\" + std::u16string(250, u'd');
  // The folder has 251 units, so a separator and 7 more give 259, the longest result accepted; 8
  // more are refused.
  EXPECT_EQ(Resolve(dir, std::u16string(7, u'x')).size(), 259u);
  EXPECT_EQ(Resolve(dir, std::u16string(8, u'x')), u"<too long>");
  EXPECT_EQ(Resolve(u"", u"/" + std::u16string(258, u'x')).size(), 259u);
  EXPECT_EQ(Resolve(u"", u"/" + std::u16string(259, u'x')), u"<too long>");
  EXPECT_EQ(Resolve(dir, std::u16string(519, u'x')), u"<too long>");
  // The limit applies to the result: ".." first drops the long folder, leaving 1 + 200 units.
  EXPECT_EQ(Resolve(dir, u"../" + std::u16string(200, u'x')).size(), 201u);
}

TEST(AppendRelativePath, ListingPattern) {
  char16_t dir[kWideWorkUnits] = u"\\My Documents";
  ASSERT_TRUE(AppendRelativePath(dir, kWideWorkUnits, u"*.*"));
  EXPECT_EQ(std::u16string(dir), u"\\My Documents\\*.*");
  char16_t root[kWideWorkUnits] = u"";
  // An empty root still gets its separator, so the pattern becomes "\*.*".
  ASSERT_TRUE(AppendRelativePath(root, kWideWorkUnits, u"*.*"));
  EXPECT_EQ(std::u16string(root), u"\\*.*");
  char16_t small[6] = u"\\abc";
  // The joined path would need 9 units and a terminator, and the buffer holds 6.
  EXPECT_FALSE(AppendRelativePath(small, 6, u"defg"));
}

}  // namespace
