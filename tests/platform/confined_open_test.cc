// Both ways of opening inside a root (the kernel's openat2 and the platform's own walk) against one
// table of lookups, and against other threads that swap links and move folders out of the root
// while the lookups run.
#include "platform/confined_open.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace platform::internal {
namespace {

namespace fs = std::filesystem;

using OpenWay = int (*)(int, const char*, int, unsigned);

struct Way {
  const char* name;
  OpenWay open;
};

void PrintTo(const Way& way, std::ostream* out) { *out << way.name; }

const Way kWays[] = {{"openat2", OpenInRootByKernel}, {"walk", OpenInRootByWalk}};

bool KernelWayWorks(int root) {
  const int fd = OpenInRootByKernel(root, ".", O_PATH | O_DIRECTORY, 0);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// A root with folders, files and links of every kind, and a folder beside it that no lookup may
// reach.
class ConfinedOpenTest : public ::testing::TestWithParam<Way> {
 protected:
  void SetUp() override {
    fs::create_directories(root("dir/sub"));
    fs::create_directories(outside("x"));
    WriteTestFile(root("dir/file.txt"), "inside");
    WriteTestFile(outside("mark"), "outside");
    Link("/dir", "abs");
    Link(outside(""), "abs_out");
    Link("../outside", "rel_out");
    Link("..", "up");
    Link("../../../../../../dir/file.txt", "deep");
    Link("dir/file.txt", "file_link");
    Link("dir/", "dir_slash");
    Link("loop", "loop");
    Link("nowhere", "dangling");
    Link("/", "root_link");
    // c0 -> c1 -> ... -> c40 -> dir/file.txt: c1 takes the kernel's 40 links, c0 one more.
    for (int i = 0; i < kMaxSymlinks; ++i) {
      Link("c" + std::to_string(i + 1), "c" + std::to_string(i));
    }
    Link("dir/file.txt", "c" + std::to_string(kMaxSymlinks));
    root_fd_ = open(dir_.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root_fd_, 0);
    if (GetParam().open == OpenInRootByKernel && !KernelWayWorks(root_fd_)) {
      GTEST_SKIP() << "openat2 with RESOLVE_IN_ROOT is refused here";
    }
  }
  void TearDown() override {
    if (root_fd_ >= 0) close(root_fd_);
  }

  std::string root(const std::string& name) const { return dir_ / ("root/" + name); }
  std::string outside(const std::string& name) const { return dir_ / ("outside/" + name); }
  void Link(const std::string& target, const std::string& name) {
    fs::create_symlink(target, root(name));
  }
  int Open(const std::string& relative, int flags, unsigned mode = 0) {
    // The root folder is "root" below the scratch folder; the lookups start inside it.
    const int inside = openat(root_fd_, "root", O_PATH | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(inside, 0);
    // The kernel's way answers EAGAIN when a rename anywhere on the machine raced its ".."
    // steps (a busy machine's tests rename all the time); this tries again until it gets through.
    int fd = -1;
    for (int attempt = 0; attempt < 1000; ++attempt) {
      fd = GetParam().open(inside, relative.c_str(), flags, mode);
      if (fd >= 0 || errno != EAGAIN) break;
    }
    const int error = errno;
    close(inside);
    errno = error;
    return fd;
  }

  // Runs lookups of `path` while `swap` changes the tree on another thread; none may read the
  // file outside the root.
  template <typename Swap>
  void RaceLookups(const std::string& path, Swap swap) {
    std::atomic<bool> done{false};
    std::thread swapper([&] {
      while (!done.load()) swap();
    });
    int escaped = 0;
    for (int i = 0; i < 20000 && escaped == 0; ++i) {
      const int fd = Open(path, O_RDONLY);
      if (fd < 0) continue;
      char text[16] = {};
      if (read(fd, text, sizeof(text) - 1) > 0 && std::strcmp(text, "outside") == 0) ++escaped;
      close(fd);
    }
    done = true;
    swapper.join();
    EXPECT_EQ(escaped, 0) << "a lookup of " << path << " read the file outside the root";
  }

  TempDir dir_;
  int root_fd_ = -1;
};

// One lookup: where it must lead inside the root ("" for the root itself), or the error.
struct Lookup {
  const char* path;
  int flags;
  const char* leads_to;  // null when it must fail
  int error;
  bool link_itself = false;  // the entry at leads_to is the link, not followed
};

TEST_P(ConfinedOpenTest, LookupsLeadOnlyInsideTheRoot) {
  const Lookup table[] = {
      {".", O_PATH, "", 0},
      {"", O_PATH, nullptr, ENOENT},
      {"/", O_PATH, "", 0},
      {"dir/file.txt", O_RDONLY, "dir/file.txt", 0},
      {"dir/../dir/./file.txt", O_RDONLY, "dir/file.txt", 0},
      {"../../../dir", O_PATH, "dir", 0},
      {"/dir//sub/", O_PATH, "dir/sub", 0},
      {"abs/file.txt", O_RDONLY, "dir/file.txt", 0},
      {"abs/..", O_PATH, "", 0},
      {"abs/sub/../../dir/sub", O_PATH, "dir/sub", 0},
      {"abs_out/mark", O_RDONLY, nullptr, ENOENT},
      {"rel_out/mark", O_RDONLY, nullptr, ENOENT},
      {"up/up/dir/file.txt", O_RDONLY, "dir/file.txt", 0},
      {"root_link/root_link/dir", O_PATH | O_DIRECTORY, "dir", 0},
      {"deep", O_RDONLY, "dir/file.txt", 0},
      {"file_link", O_PATH, "dir/file.txt", 0},
      {"file_link", O_RDONLY, "dir/file.txt", 0},
      {"file_link", O_PATH | O_NOFOLLOW, "file_link", 0, true},
      {"file_link", O_RDONLY | O_NOFOLLOW, nullptr, ELOOP},
      {"file_link", O_RDONLY | O_DIRECTORY, nullptr, ENOTDIR},
      {"file_link/..", O_PATH, nullptr, ENOTDIR},
      {"dir/file.txt/", O_PATH, nullptr, ENOTDIR},
      {"dir/file.txt", O_RDONLY | O_DIRECTORY, nullptr, ENOTDIR},
      {"dir_slash/file.txt", O_RDONLY, "dir/file.txt", 0},
      {"abs", O_RDONLY | O_DIRECTORY, "dir", 0},
      {"abs", O_PATH | O_NOFOLLOW | O_DIRECTORY, nullptr, ENOTDIR},
      {"dir", O_WRONLY, nullptr, EISDIR},
      {".", O_WRONLY | O_CREAT, nullptr, EISDIR},
      {"loop", O_RDONLY, nullptr, ELOOP},
      {"loop/x", O_PATH, nullptr, ELOOP},
      {"c1", O_RDONLY, "dir/file.txt", 0},
      {"c0", O_RDONLY, nullptr, ELOOP},
      {"dangling", O_RDONLY, nullptr, ENOENT},
      {"dangling", O_WRONLY | O_CREAT | O_EXCL, nullptr, EEXIST},
      {"missing/x", O_PATH, nullptr, ENOENT},
      {"dir/missing", O_RDONLY, nullptr, ENOENT},
  };
  for (const Lookup& c : table) {
    SCOPED_TRACE(std::string(GetParam().name) + " " + c.path);
    errno = 0;
    const int fd = Open(c.path, c.flags);
    const int error = errno;
    if (c.leads_to == nullptr) {
      EXPECT_LT(fd, 0);
      EXPECT_EQ(error, c.error) << std::strerror(error);
      if (fd >= 0) close(fd);
      continue;
    }
    ASSERT_GE(fd, 0) << std::strerror(error);
    struct stat got, want;
    ASSERT_EQ(fstat(fd, &got), 0);
    const std::string expected = root(c.leads_to);
    ASSERT_EQ(c.link_itself ? lstat(expected.c_str(), &want) : stat(expected.c_str(), &want), 0);
    EXPECT_EQ(got.st_ino, want.st_ino);
    EXPECT_EQ(got.st_dev, want.st_dev);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    close(fd);
  }
}

TEST_P(ConfinedOpenTest, CreatingThroughALinkCreatesInsideTheRoot) {
  // The absolute link's folders exist inside the root too, so that it has somewhere to create.
  fs::create_directories(root(outside("").substr(1)));
  Link(outside("made"), "abs_made");
  Link("../outside/made2", "rel_made");
  for (const char* path : {"dangling", "abs_made", "rel_made"}) {
    SCOPED_TRACE(path);
    const int fd = Open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) close(fd);
  }
  EXPECT_TRUE(fs::is_regular_file(root("nowhere"))) << "a dangling link's target, made inside";
  EXPECT_FALSE(fs::exists(outside("made")));
  EXPECT_FALSE(fs::exists(outside("made2")));
  EXPECT_TRUE(fs::is_regular_file(root(outside("made").substr(1))))
      << "an absolute link's target is taken from the root";
}

TEST_P(ConfinedOpenTest, LongPathsResolveOrFailCleanly) {
  std::string deep;
  for (int i = 0; i < 200; ++i) deep += "d/";
  fs::create_directories(root(deep));
  std::string back = deep;
  for (int i = 0; i < 200; ++i) back += "../";
  const int fd = Open(back + "dir/file.txt", O_RDONLY);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  char text[16] = {};
  EXPECT_EQ(read(fd, text, sizeof(text)), 6);
  EXPECT_STREQ(text, "inside");
  close(fd);
  EXPECT_LT(Open(std::string(300, 'n'), O_RDONLY), 0);
  EXPECT_EQ(errno, ENAMETOOLONG);
  // A link whose body climbs far beyond the root comes back down inside it.
  std::string climb;
  while (climb.size() < 4000) climb += "../";
  Link(climb + "dir", "climb");
  const int climbed = Open("climb/file.txt", O_RDONLY);
  EXPECT_GE(climbed, 0) << std::strerror(errno);
  if (climbed >= 0) close(climbed);
}

TEST_P(ConfinedOpenTest, ALinkSwappedForAFolderNeverLeadsOut) {
  // "swap" is, in turn, a real folder holding "mark" and a link to the folder outside.
  fs::create_directories(root("swap"));
  WriteTestFile(root("swap/mark"), "inside");
  Link(outside(""), "other");
  const std::string a = root("swap"), b = root("other");
  RaceLookups("swap/mark",
              [&] { renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE); });
}

TEST_P(ConfinedOpenTest, AFolderMovedOutMidWalkGivesNoWayUp) {
  // "a/b" moves to outside/x/b and back; climbing from it must not reach outside/mark.
  fs::create_directories(root("a/b"));
  const std::string in = root("a/b"), out = outside("x/b");
  RaceLookups("a/b/../../mark", [&] {
    if (rename(in.c_str(), out.c_str()) == 0) rename(out.c_str(), in.c_str());
  });
}

std::string WayName(const ::testing::TestParamInfo<Way>& info) {
  return info.param.name == std::string("walk") ? "walk" : "openat2";
}

INSTANTIATE_TEST_SUITE_P(BothWays, ConfinedOpenTest, ::testing::ValuesIn(kWays), WayName);

TEST(ConfinementWay, ForcedByTheEnvironmentOrChosenByTheKernel) {
  TempDir dir;
  const int root = open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root, 0);
  const char* forced = std::getenv("VORSEND_CONFINEMENT");
  const ConfinementWay way = ChosenConfinementWay(root);
  if (forced != nullptr && std::strcmp(forced, "walk") == 0) {
    EXPECT_EQ(way, ConfinementWay::kWalk);
  } else if (forced != nullptr && std::strcmp(forced, "openat2") == 0) {
    EXPECT_EQ(way, ConfinementWay::kKernel);
  } else {
    EXPECT_EQ(way, KernelWayWorks(root) ? ConfinementWay::kKernel : ConfinementWay::kWalk);
  }
  EXPECT_EQ(ChosenConfinementWay(-1), way) << "chosen once per process";
  close(root);
}

}  // namespace
}  // namespace platform::internal
