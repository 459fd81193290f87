/*
 * Builds on disk the tree that a server serves, and a second tree sharing its inodes.
 * WriteFixtures makes the directories, fills the sized files from one shared pattern block and
 * reads them back into the page cache. LinkCopy then links whatever is in the first tree at that
 * moment, so it has to run after WriteFixtures. Most failures come back as false, or as an empty
 * string, with the path and the system's message in *error.
 */
#include "bench/fixture_files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace bench {
namespace fs = std::filesystem;
namespace {

bool WriteFile(const fs::path& path, uint64_t size, std::string* error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = path.string() + ": " + std::strerror(errno);
    return false;
  }
  // A pattern that is not all zeros, one MiB at a time.
  static std::vector<char> block = [] {
    std::vector<char> b(1 << 20);
    // Shifting and xoring turn 0 into 0, so a zero seed would leave the whole block zero.
    uint32_t x = 2463534242u;
    for (char& c : b) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<char>(x);
    }
    return b;
  }();
  uint64_t left = size;
  while (left > 0) {
    // The last piece may be short: 2.5 MiB goes out as 1 MiB, 1 MiB and 512 KiB. A size of 0 skips
    // the loop and leaves an empty file.
    const size_t n = left < block.size() ? static_cast<size_t>(left) : block.size();
    if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) {
      *error = path.string() + ": write: " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    left -= n;
  }
  ::close(fd);
  return true;
}

// Reads a file once so that all of it is in the page cache.
void ReadThrough(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  static std::vector<char> buffer(1 << 20);
  while (::read(fd, buffer.data(), buffer.size()) > 0) {
  }
  ::close(fd);
}

// An existing directory is no error. The mode is set in a second step because the umask cuts down
// the mode a new directory gets; parents created on the way keep that default mode.
bool MakeDirectory(const fs::path& path, fs::perms perms, std::string* error) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (!ec) fs::permissions(path, perms, ec);
  if (ec) *error = path.string() + ": " + ec.message();
  return !ec;
}

constexpr fs::perms kTraversable = fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec;

}  // namespace

std::string MakeTemporaryRoot(std::string* error) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/vorsend-bench-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, hence the mutable string, and creates
  // the directory with mode 0700, which the chmod below widens.
  if (::mkdtemp(pattern.data()) == nullptr) {
    *error = pattern + ": " + std::strerror(errno);
    return "";
  }
  ::chmod(pattern.c_str(), 0755);
  return pattern;
}

bool WriteFixtures(const std::string& served, const std::string& upload_source,
                   const FixtureSizes& sizes, std::string* error) {
  const fs::path root(served);
  if (!MakeDirectory(root, kTraversable, error)) return false;
  if (!MakeDirectory(root / kUploadDirectory, fs::perms::all, error)) return false;
  struct {
    const char* name;
    uint64_t size;
  } const files[] = {{kBigFile, sizes.big_bytes},
                     {kParallelFile, sizes.parallel_bytes},
                     {kSmallFile, sizes.small_bytes}};
  for (const auto& f : files) {
    if (f.size == 0) continue;
    if (!WriteFile(root / f.name, f.size, error)) return false;
    ReadThrough(root / f.name);
  }
  if (sizes.many_files > 0) {
    const fs::path many = root / kManyDirectory;
    if (!MakeDirectory(many, kTraversable, error)) return false;
    for (int i = 0; i < sizes.many_files; ++i) {
      char name[32];
      // Five digits is a minimum width: 42 gives file-00042.txt, and even a ten-digit number fits
      // the buffer.
      std::snprintf(name, sizeof(name), "file-%05d.txt", i);
      if (!WriteFile(many / name, 0, error)) return false;
    }
  }
  if (sizes.upload_bytes > 0) {
    // WriteFile creates no directories, so the parent of upload_source must already exist.
    if (!WriteFile(upload_source, sizes.upload_bytes, error)) return false;
    ReadThrough(upload_source);
  }
  return true;
}

bool LinkCopy(const std::string& served, const std::string& copy, std::string* error) {
  std::error_code ec;
  fs::create_directories(copy, ec);
  for (const fs::directory_entry& e : fs::directory_iterator(served, ec)) {
    // The upload directory is not linked; the copy gets its own at the end, so uploads to one tree
    // don't show up in the other.
    if (e.path().filename() == kUploadDirectory) continue;
    fs::copy(e.path(), fs::path(copy) / e.path().filename(),
             fs::copy_options::recursive | fs::copy_options::create_hard_links, ec);
    // Stop at once, since a later copy that succeeds would clear ec and hide this error.
    if (ec) break;
  }
  if (ec) {
    *error = copy + ": " + ec.message();
    return false;
  }
  fs::permissions(copy, kTraversable, ec);
  // Directories can't be hard links, so this one is new in the copy and gets its mode here. It
  // exists only if many_files was above 0.
  if (fs::exists(fs::path(served) / kManyDirectory)) {
    fs::permissions(fs::path(copy) / kManyDirectory, kTraversable, ec);
  }
  return MakeDirectory(fs::path(copy) / kUploadDirectory, fs::perms::all, error);
}

// Removes the entries but keeps the directory itself, and with it the open mode that lets servers
// write there.
void EmptyDirectory(const std::string& directory) {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(directory, ec)) {
    fs::remove_all(e.path(), ec);
  }
}

}  // namespace bench
