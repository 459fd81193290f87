/*
 * Checks the device-style file calls, which take UTF-16 paths with backslashes, against a
 * temporary storage folder. The fixture puts one known file inside storage and one in a separate
 * folder outside. Tests act through the platform calls and then look at the host's files directly
 * to see what really changed. The rule behind many of them is that paths and links are resolved
 * within storage. A search runs from FindFirstFile through FindNextFile to FindClose, and a
 * ReplacementFile from Create to Commit or Abort.
 */
#include "platform/filesystem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <vector>

#include "platform/wide_string.h"
#include "tests/support/device_fixture.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The outside folder has known contents, so a test can tell whether a call has reached or changed
// anything beyond storage.
class FileSystemTest : public DeviceTest {
 protected:
  void SetUp() override {
    // The base fixture is set up before anything is written through storage().
    DeviceTest::SetUp();
    fs::create_directories(outside_.path() + "/secret");
    WriteTestFile(outside_ / "secret/file", "outside");
    fs::create_directories(storage("dir"));
    WriteTestFile(storage("dir/file.txt"), "inside");
  }
  TempDir outside_;
};

TEST_F(FileSystemTest, AttributesOfFilesDirectoriesAndTheRoot) {
  EXPECT_EQ(GetFileAttributes(u""), FILE_ATTRIBUTE_DIRECTORY) << "the empty path is the root";
  EXPECT_EQ(GetFileAttributes(u"\\"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributes(u"\\dir"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributes(u"\\dir\\file.txt"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributes(u"\\missing"), INVALID_FILE_ATTRIBUTES);
  // With no write bit left, the file must report READONLY alone: the whole value is compared, so
  // NORMAL may not be set beside it.
  chmod(storage("dir/file.txt").c_str(), 0444);
  EXPECT_EQ(GetFileAttributes(u"\\dir\\file.txt"), FILE_ATTRIBUTE_READONLY);
}

TEST_F(FileSystemTest, CreateRemoveAndDelete) {
  EXPECT_TRUE(CreateDirectory(u"\\dir\\new"));
  EXPECT_TRUE(fs::is_directory(storage("dir/new")));
  EXPECT_FALSE(CreateDirectory(u"\\dir\\new")) << "exists";
  EXPECT_FALSE(RemoveDirectory(u"\\dir")) << "not empty";
  EXPECT_TRUE(RemoveDirectory(u"\\dir\\new"));
  EXPECT_FALSE(DeleteFile(u"\\dir")) << "a directory is not a file";
  EXPECT_TRUE(DeleteFile(u"\\dir\\file.txt"));
  EXPECT_FALSE(DeleteFile(u"\\dir\\file.txt"));
  // All three calls must refuse the root, whether it is written as an empty path or as a lone
  // backslash.
  EXPECT_FALSE(CreateDirectory(u"")) << "the root";
  EXPECT_FALSE(RemoveDirectory(u""));
  EXPECT_FALSE(DeleteFile(u"\\"));
}

// Every lookup stays inside storage, whatever the path or the links in it say.
TEST_F(FileSystemTest, NothingOutsideStorageIsReachable) {
  const std::string out = outside_.path();
  fs::create_symlink(out + "/secret", storage("abs_link"));
  // substr(1) drops the leading slash, so the link climbs to the host's root and names the outside
  // folder from there. Surplus ".." steps do no harm, as the parent of the root is the root.
  fs::create_symlink("../../../../../../../../" + out.substr(1) + "/secret", storage("rel_link"));
  fs::create_symlink("/", storage("root_link"));
  fs::create_symlink(out + "/secret/file", storage("file_link"));

  // Inside storage, ".." stops at the storage root, so the first path means a tmp folder there,
  // which does not exist. The links name host paths that have no counterpart in storage.
  const char16_t* const escapes[] = {
      u"\\..\\..\\..\\..\\..\\..\\..\\..\\tmp",
      u"\\abs_link\\file",
      u"\\rel_link\\file",
      u"\\file_link",
  };
  for (const char16_t* p : escapes) {
    EXPECT_EQ(GetFileAttributes(p), INVALID_FILE_ATTRIBUTES) << fs::path(p).string();
  }
  // "/" inside storage is the storage root.
  EXPECT_EQ(GetFileAttributes(u"\\root_link\\dir\\file.txt"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributes(u"\\..\\dir"), FILE_ATTRIBUTE_DIRECTORY);

  // Changes through links act inside storage: the link itself, never its target.
  EXPECT_FALSE(CreateDirectory(u"\\abs_link\\made"));
  EXPECT_FALSE(DeleteFile(u"\\abs_link\\file"));
  EXPECT_TRUE(DeleteFile(u"\\file_link"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(storage("file_link"))));
  // Both paths climb past the root and end up directly below it: there is no "secret" in storage
  // to remove, while "made" is created there.
  EXPECT_FALSE(RemoveDirectory(u"\\..\\..\\secret"));
  EXPECT_TRUE(CreateDirectory(u"\\..\\..\\made"));
  EXPECT_TRUE(fs::is_directory(storage("made")));

  // The outside folder must be as SetUp left it, with nothing added or changed through the links.
  EXPECT_EQ(ReadTestFile(out + "/secret/file"), "outside");
  EXPECT_FALSE(fs::exists(out + "/secret/made"));
  EXPECT_FALSE(fs::exists(out + "/made"));
}

// Linux lets a file without write permission be unlinked or replaced when its folder is writable,
// so these refusals have to come from the platform calls themselves.
TEST_F(FileSystemTest, ReadOnlyFilesAreNeitherDeletedNorReplaced) {
  WriteTestFile(storage("dir/ro.txt"), "keep");
  chmod(storage("dir/ro.txt").c_str(), 0444);
  EXPECT_FALSE(DeleteFile(u"\\dir\\ro.txt"));
  EXPECT_FALSE(MoveFileReplacing(u"\\dir\\file.txt", u"\\dir\\ro.txt"));
  EXPECT_EQ(ReadTestFile(storage("dir/ro.txt")), "keep");
  EXPECT_TRUE(MoveFile(u"\\dir\\ro.txt", u"\\dir\\ro2.txt")) << "renaming it is allowed";
  // Writable again, as DeleteFile would otherwise refuse it.
  chmod(storage("dir/ro2.txt").c_str(), 0644);
  EXPECT_TRUE(DeleteFile(u"\\dir\\ro2.txt"));
}

TEST_F(FileSystemTest, OverlongNamesFailCleanly) {
  // 300 characters are over the usual Linux limit of 255 bytes for one name, and the 5000 below
  // are over the 4096 bytes of a whole path.
  std::u16string long_name = u"\\" + std::u16string(300, u'x');
  EXPECT_FALSE(CreateDirectory(long_name.c_str()));
  std::u16string huge = u"\\" + std::u16string(5000, u'y');
  EXPECT_EQ(GetFileAttributes(huge.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(DeleteFile(huge.c_str()));
}

// Case is ignored, "*.*" also takes names without a dot, and "?" stands for exactly one character:
// "a?c" takes "abc" but not "ac".
TEST(Wildcards, MatchLikeTheDevice) {
  struct Case {
    const char16_t* pattern;
    const char16_t* name;
    bool match;
  } const cases[] = {
      {u"*.*", u"noext", true},   {u"*.*", u".hidden", true},      {u"*", u"x", true},
      {u"*.txt", u"a.TXT", true}, {u"*.txt", u"a.txt.bak", false}, {u"a?c", u"abc", true},
      {u"a?c", u"ac", false},     {u"*b*", u"abc", true},          {u"a*b*c", u"aXbYc", true},
      {u"a*b*c", u"aXbY", false}, {u"exact", u"EXACT", true},      {u"", u"x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match);
  }
}

TEST_F(FileSystemTest, FindFilesWithAndWithoutWildcards) {
  WriteTestFile(storage("dir/b.txt"), "12345");
  WriteTestFile(storage("dir/c.log"), "1");
  fs::create_symlink(outside_.path() + "/secret/file", storage("dir/out_link.txt"));
  FindData e;
  FindHandle h = FindFirstFile(u"\\dir\\*.txt", &e);
  ASSERT_NE(h, nullptr);
  // A map sorts by name, so the order in which the folder lists its entries does not matter.
  std::map<std::string, uint64_t> found;
  // FindFirstFile has already filled e with the first match, so it is recorded before FindNextFile
  // overwrites it.
  do {
    // Narrowing unit by unit is right only for ASCII names, which these are.
    found[std::string(e.name, e.name + WideLength(e.name))] = e.size;
  } while (FindNextFile(h, &e));
  FindClose(h);
  // The link's target is outside storage: listed as a link that leads nowhere, never read.
  EXPECT_EQ(found,
            (std::map<std::string, uint64_t>{{"b.txt", 5}, {"file.txt", 6}, {"out_link.txt", 0}}));

  h = FindFirstFile(u"\\dir\\b.txt", &e);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(std::u16string(e.name), u"b.txt");
  EXPECT_EQ(e.size, 5u);
  EXPECT_FALSE(FindNextFile(h, &e));
  FindClose(h);
  EXPECT_EQ(FindFirstFile(u"\\dir\\missing", &e), nullptr);
  EXPECT_EQ(FindFirstFile(u"\\nodir\\*.*", &e), nullptr);
  // Asked for by its own name, the link that leads outside is not found, although the wildcard
  // search above lists it.
  EXPECT_EQ(FindFirstFile(u"\\dir\\out_link.txt", &e), nullptr);
}

TEST_F(FileSystemTest, FoundEntriesCarryTheirModificationTimeInUtc) {
  // Before and after 1970, leap days, century rules, the end of 32-bit times and beyond.
  const int64_t times[] = {0,          -1,        59,         86399,       86400,
                           951782400,  951868800, 4107542400, -2208988800, 2147483647,
                           2147483648, -86401,    1735689599, 1709210096,  32503680000};
  for (const int64_t when : times) {
    WriteTestFile(storage("dir/timed.txt"), "t");
    // utimensat takes the access time first and the modification time second; both are set alike.
    const struct timespec stamps[2] = {{static_cast<time_t>(when), 0},
                                       {static_cast<time_t>(when), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, storage("dir/timed.txt").c_str(), stamps, 0), 0) << when;
    FindData e;
    FindHandle h = FindFirstFile(u"\\dir\\timed.txt", &e);
    ASSERT_NE(h, nullptr);
    FindClose(h);
    // The file system may clamp a time it cannot hold: the stored one is compared.
    struct stat st;
    ASSERT_EQ(stat(storage("dir/timed.txt").c_str(), &st), 0);
    struct tm t;
    ASSERT_NE(gmtime_r(&st.st_mtime, &t), nullptr);
    const SystemTime& w = e.last_write;
    // SystemTime holds the full year and counts months from 1, while struct tm counts them from
    // 1900 and 0. Both number weekdays from Sunday as 0. For the time 0 each side gives 1970, 1,
    // 4, 1, 0, 0, 0: Thursday, 1 January 1970.
    EXPECT_EQ((std::vector<int>{w.year, w.month, w.day_of_week, w.day, w.hour, w.minute, w.second}),
              (std::vector<int>{t.tm_year + 1900, t.tm_mon + 1, t.tm_wday, t.tm_mday, t.tm_hour,
                                t.tm_min, t.tm_sec}))
        << when;
  }
}

TEST_F(FileSystemTest, OpenMoveAndReplace) {
  EXPECT_EQ(OpenFileForReading(u"\\dir"), INVALID_FILE) << "a directory is not read as a file";
  FileHandle f = OpenFileForReading(u"\\dir\\file.txt");
  ASSERT_NE(f, INVALID_FILE);
  uint64_t size = 0;
  EXPECT_TRUE(GetFileSize(f, &size));
  EXPECT_EQ(size, 6u);
  CloseFile(f);
  WriteTestFile(storage("dir/other.txt"), "other");
  EXPECT_FALSE(MoveFile(u"\\dir\\file.txt", u"\\dir\\other.txt")) << "the target exists";
  EXPECT_TRUE(MoveFileReplacing(u"\\dir\\file.txt", u"\\dir\\other.txt"));
  EXPECT_EQ(ReadTestFile(storage("dir/other.txt")), "inside");
  fs::create_directories(storage("d2"));
  EXPECT_FALSE(MoveFileReplacing(u"\\dir\\other.txt", u"\\d2")) << "never over a directory";
  EXPECT_TRUE(MoveFile(u"\\dir", u"\\d2\\moved"));
  EXPECT_TRUE(fs::is_directory(storage("d2/moved")));
  // The move itself may succeed, because ".." stops at the storage root. Only a file that turns up
  // in the outside folder fails the check.
  EXPECT_FALSE(MoveFile(u"\\d2\\moved\\other.txt", u"\\..\\..\\escaped.txt") &&
               fs::exists(outside_.path() + "/escaped.txt"));
}

// A replacement file is always a new one: a taken name, even a link, is passed over, and a target
// named like the temporary file is not emptied or removed when the upload is abandoned.
TEST_F(FileSystemTest, ReplacementFilesNeverOpenAnExistingEntry) {
  // With the number 7, Create tries .vorsend-7.tmp, then .vorsend-7-1.tmp, then .vorsend-7-2.tmp.
  // A file holds the first name and a link the second, so the third must be used.
  WriteTestFile(storage("dir/.vorsend-7.tmp"), "keep");
  fs::create_symlink("file.txt", storage("dir/.vorsend-7-1.tmp"));
  ReplacementFile f;
  ASSERT_TRUE(f.Create(u"\\dir\\target", 7));
  EXPECT_TRUE(fs::exists(storage("dir/.vorsend-7-2.tmp")));
  ASSERT_TRUE(WriteFile(f.handle(), "new", 3));
  ASSERT_TRUE(f.Commit());
  EXPECT_EQ(ReadTestFile(storage("dir/target")), "new");
  EXPECT_EQ(ReadTestFile(storage("dir/.vorsend-7.tmp")), "keep");
  EXPECT_EQ(ReadTestFile(storage("dir/file.txt")), "inside") << "the link is not followed";

  ReplacementFile g;
  ASSERT_TRUE(g.Create(u"\\dir\\.vorsend-7.tmp", 7));
  g.Abort();
  EXPECT_EQ(ReadTestFile(storage("dir/.vorsend-7.tmp")), "keep");
}

}  // namespace
}  // namespace platform
