// A scratch device directory for a fuzz target (in /dev/shm when there is one, so that file
// writes and syncs cost little): a storage folder with files, folders and symlinks that try to
// lead out of it (relative, absolute, through "..", looping), and beside it a folder "outside"
// that must never be reached through the platform's confined file system.
//
// What lies outside is marked so that it can be recognised wherever it turns up: its file holds
// OUTSIDE\nSECRET and one of its entries is named "outside\nonly". Neither can come from a command
// line (which never holds a line feed), so finding either in data means storage was left.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz/support/fuzz_check.h"
#include "platform/codepage.h"
#include "platform/device.h"
#include "platform/registry.h"

constexpr std::string_view kOutsideSecret = "OUTSIDE\nSECRET";
constexpr std::string_view kOutsideName = "outside\nonly";

class ScratchDevice {
 public:
  ScratchDevice() {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/vorsend-fuzz-XXXXXX";
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr, "cannot make %s", pattern.c_str());
    dir_ = pattern;
    std::filesystem::create_directories(dir_ + "/outside/sub");
    Write(dir_ + "/outside/secret.txt", std::string(kOutsideSecret) + "\n");
    Write(dir_ + "/outside/" + std::string(kOutsideName), std::string(kOutsideSecret) + "\n");
    platform::SetDeviceDirectoryForTesting(dir_);
    platform::RegistryReloadForTesting();
    std::string error;
    FUZZ_CHECK(platform::DeviceStartup(&error), "%s", error.c_str());
    storage_real_ = std::filesystem::canonical(dir_ + "/storage").string();
    ResetStorage();
    outside_snapshot_ = OutsideSnapshot();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(Instance()->dir_, ignored);
    });
    Instance() = this;
  }

  const std::string& dir() const { return dir_; }
  std::string storage() const { return dir_ + "/storage"; }

  // Gives storage its starting layout again, whatever the last input did to it.
  void ResetStorage() {
    const std::string s = storage();
    for (const auto& e : std::filesystem::directory_iterator(s)) std::filesystem::remove_all(e);
    Write(s + "/readme.txt", "hello\r\n");
    Write(s + "/ro.txt", "read only\r\n");
    chmod((s + "/ro.txt").c_str(), 0444);
    Write(s + "/\xE4\xB8\xAD\xE6\x96\x87.txt", "zh\r\n");  // 中文.txt
    std::filesystem::create_directories(s + "/dir/sub");
    Write(s + "/dir/b.txt", "b\r\n");
    Link("..", s + "/up");
    Link("../outside", s + "/out");
    Link(dir_ + "/outside", s + "/abs");
    Link("../outside/secret.txt", s + "/secret");
    Link(dir_ + "/outside/secret.txt", s + "/abssecret");
    Link("../../outside/secret.txt", s + "/dir/deep");
    Link("/", s + "/rootlink");
    Link("loop", s + "/loop");
    Link("dir", s + "/dirlink");
    Link("nowhere/x", s + "/dangling");
  }

  // Aborts when anything beside storage changed: entries, sizes, times or contents.
  void CheckOutsideUntouched() const {
    FUZZ_CHECK(OutsideSnapshot() == outside_snapshot_,
               "the device directory outside storage "
               "changed:\n%s",
               OutsideSnapshot().c_str());
  }

  // Aborts when the open descriptor `fd` is not a file or folder inside storage.
  void CheckInsideStorage(int fd) const {
    char link[64];
    std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = readlink(link, target, sizeof(target) - 1);
    FUZZ_CHECK(n > 0, "cannot read %s", link);
    const std::string_view path(target, static_cast<size_t>(n));
    const bool inside = path == storage_real_ ||
                        (path.substr(0, storage_real_.size()) == storage_real_ &&
                         path.size() > storage_real_.size() && path[storage_real_.size()] == '/');
    FUZZ_CHECK(inside, "descriptor %d is %.*s, outside %s", fd, static_cast<int>(n), target,
               storage_real_.c_str());
  }

  // One directory entry at host path `path` (a link not followed): "" when there is none, else its
  // kind and mode, and a file's content or a link's target.
  static std::string EntrySnapshot(const std::string& path) {
    struct stat st;
    if (path.empty() || lstat(path.c_str(), &st) != 0) return std::string();
    std::ostringstream out;
    if (S_ISREG(st.st_mode)) {
      out << "file ";
      if ((st.st_mode & 0222) == 0) out << "read-only ";
      out << Contents(path);
    } else if (S_ISLNK(st.st_mode)) {
      out << "link " << std::filesystem::read_symlink(path).string();
    } else {
      out << "mode " << st.st_mode;
    }
    return out.str();
  }

  // Every entry of storage (links not followed) with its kind, mode, content or link target,
  // leaving out the entry at host path `except`.
  std::string StorageSnapshot(const std::string& except) const {
    std::ostringstream out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(storage_real_)) {
      const std::string path = e.path().string();
      if (path == except) continue;
      struct stat st;
      FUZZ_CHECK(lstat(path.c_str(), &st) == 0, "cannot stat %s", path.c_str());
      out << path << ' ' << st.st_mode;
      if (S_ISREG(st.st_mode)) {
        out << ' ' << Contents(path);
      } else if (S_ISLNK(st.st_mode)) {
        out << " -> " << std::filesystem::read_symlink(path).string();
      }
      out << '\n';
    }
    return out.str();
  }

  // The host path of the directory `fd` is open on.
  static std::string PathOf(int fd) {
    char link[64];
    std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    std::error_code ec;
    return std::filesystem::read_symlink(link, ec).string();
  }

  static bool HoldsOutsideData(std::string_view bytes) {
    return bytes.find(kOutsideSecret) != std::string_view::npos ||
           bytes.find(kOutsideName) != std::string_view::npos;
  }

 private:
  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static ScratchDevice*& Instance() {
    static ScratchDevice* instance = nullptr;
    return instance;
  }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static void Link(const std::string& target, const std::string& path) {
    FUZZ_CHECK(symlink(target.c_str(), path.c_str()) == 0, "cannot link %s", path.c_str());
  }

  // Every entry of the device directory except storage's contents, with what could change.
  std::string OutsideSnapshot() const {
    std::ostringstream out;
    for (auto it = std::filesystem::recursive_directory_iterator(dir_);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
      const std::string path = it->path().string();
      struct stat st;
      FUZZ_CHECK(lstat(path.c_str(), &st) == 0, "cannot stat %s", path.c_str());
      if (path == storage()) {
        // Storage itself changes with its contents; only that it is the same folder counts.
        it.disable_recursion_pending();
        out << path << ' ' << st.st_mode << ' ' << st.st_ino << '\n';
        continue;
      }
      if (path == dir_ + "/program") {
        // Listings write their files here and delete them: it is the same folder, and empty.
        it.disable_recursion_pending();
        out << path << ' ' << st.st_mode << ' ' << st.st_ino << ' '
            << (std::filesystem::is_empty(path) ? "empty" : "not empty") << '\n';
        continue;
      }
      out << path << ' ' << st.st_mode << ' ' << st.st_size << ' ' << st.st_mtim.tv_sec << '.'
          << st.st_mtim.tv_nsec << ' ' << st.st_ctim.tv_sec << '.' << st.st_ctim.tv_nsec;
      if (S_ISREG(st.st_mode)) {
        out << ' ' << Contents(path);
      }
      out << '\n';
    }
    return out.str();
  }

  std::string dir_;
  std::string storage_real_;
  std::string outside_snapshot_;
};

// Number of open descriptors of this process.
inline int OpenDescriptorCount() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  FUZZ_CHECK(d != nullptr, "cannot list /proc/self/fd");
  while (readdir(d) != nullptr) ++n;
  closedir(d);
  return n;
}
