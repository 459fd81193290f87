// An upload never destroys a file it must not: the temporary file it writes to never takes the
// name of an existing entry (neither a client's file of that name beside the target nor the target
// itself is emptied or deleted when the upload fails), and a read-only or directory target is
// refused however its path is written. (Found through fuzz_command's upload invariants.)
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/session_fixture.h"

namespace {

namespace fs = std::filesystem;

using UploadTarget = SessionTest;

std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(folder)) names.insert(e.path().string());
  return names;
}

TEST_F(UploadTarget, AFailedUploadLeavesEveryExistingFileAsItWas) {
  // The session is number 0, so its temporary file is first named ".vorsend-0.tmp".
  struct Case {
    const char* existing;  // a file that must survive the upload
    const char* line;
  } const cases[] = {
      {".vorsend-0.tmp", "STOR .vorsend-0.tmp"},  // the target has the temporary file's name
      {".vorsend-0.tmp", "STOR other.txt"},       // a file of that name beside the target
      {"d/.vorsend-0.tmp", "STOR d/other.txt"},
      {"d/.vorsend-0.tmp", "STOR /d/.vorsend-0.tmp"},
  };
  LogIn();
  fs::create_directories(storage("d"));
  for (const Case& c : cases) {
    WriteTestFile(storage(c.existing), "keep");
    const std::set<std::string> before = Entries(storage());
    // No PASV or PORT was given: the data connection fails, after the temporary file was made.
    EXPECT_EQ(Run(c.line), "500 can't connect socket\r\n") << c.line;
    EXPECT_EQ(ReadTestFile(storage(c.existing)), "keep") << c.line;
    EXPECT_EQ(Entries(storage()), before) << c.line << ": nothing appeared or vanished";
    fs::remove(storage(c.existing));
  }
}

// The 550 comes before any data connection; without the check the upload would go on (here to the
// 500 of the missing data connection) and, with one, replace the target.
TEST_F(UploadTarget, AReadOnlyOrDirectoryTargetIsRefusedWithTrailingSeparatorsToo) {
  WriteTestFile(storage("ro.txt"), "keep");
  fs::permissions(storage("ro.txt"), fs::perms::owner_read | fs::perms::group_read);
  fs::create_directories(storage("d"));
  LogIn();
  const char* const lines[] = {"STOR ro.txt",       "STOR ro.txt/",    "STOR ro.txt//",
                               "STOR ro.txt\\\\\\", "STOR /ro.txt///", "STOR d//",
                               "STOR d\\\\"};
  for (const char* line : lines) {
    EXPECT_EQ(Run(line).substr(0, 4), "550 ") << line;
  }
  EXPECT_EQ(ReadTestFile(storage("ro.txt")), "keep");
  EXPECT_TRUE(fs::is_directory(storage("d")));
}

}  // namespace
