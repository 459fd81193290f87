#include "platform/filesystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/device_fixture.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class FileSystemTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    fs::create_directories(outside_.path() + "/secret");
    WriteFile(outside_ / "secret/file", "outside");
    fs::create_directories(storage("dir"));
    WriteFile(storage("dir/file.txt"), "inside");
  }
  TempDir outside_;
};

TEST_F(FileSystemTest, AttributesOfFilesDirectoriesAndTheRoot) {
  EXPECT_EQ(GetFileAttributes(u""), FILE_ATTRIBUTE_DIRECTORY) << "the empty path is the root";
  EXPECT_EQ(GetFileAttributes(u"\\"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributes(u"\\dir"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributes(u"\\dir\\file.txt"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributes(u"\\missing"), INVALID_FILE_ATTRIBUTES);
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
  EXPECT_FALSE(CreateDirectory(u"")) << "the root";
  EXPECT_FALSE(RemoveDirectory(u""));
  EXPECT_FALSE(DeleteFile(u"\\"));
}

// Every lookup stays inside storage, whatever the path or the links in it say.
TEST_F(FileSystemTest, NothingOutsideStorageIsReachable) {
  const std::string out = outside_.path();
  fs::create_symlink(out + "/secret", storage("abs_link"));
  fs::create_symlink("../../../../../../../../" + out.substr(1) + "/secret", storage("rel_link"));
  fs::create_symlink("/", storage("root_link"));
  fs::create_symlink(out + "/secret/file", storage("file_link"));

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
  EXPECT_FALSE(RemoveDirectory(u"\\..\\..\\secret"));
  EXPECT_TRUE(CreateDirectory(u"\\..\\..\\made"));
  EXPECT_TRUE(fs::is_directory(storage("made")));

  EXPECT_EQ(ReadFile(out + "/secret/file"), "outside");
  EXPECT_FALSE(fs::exists(out + "/secret/made"));
  EXPECT_FALSE(fs::exists(out + "/made"));
}

TEST_F(FileSystemTest, OverlongNamesFailCleanly) {
  std::u16string long_name = u"\\" + std::u16string(300, u'x');
  EXPECT_FALSE(CreateDirectory(long_name.c_str()));
  std::u16string huge = u"\\" + std::u16string(5000, u'y');
  EXPECT_EQ(GetFileAttributes(huge.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(DeleteFile(huge.c_str()));
}

}  // namespace
}  // namespace platform
