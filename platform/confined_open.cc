#include "platform/confined_open.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace platform::internal {
namespace {

// The longest symlink body the kernel stores (PATH_MAX less its terminator).
constexpr size_t kLinkBytes = 4096;

// One lookup of the walk. `folders_` names, from the root, the folders passed so far (each a
// plain directory name, never a link), and `here_` is the descriptor of the last of them (or the
// root). `pending_` holds the components still to resolve, the next one last.
class Walk {
 public:
  explicit Walk(int root) : root_(root), here_(root) {}
  ~Walk() { SetHere(-1); }
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  int Open(const char* relative, int flags, unsigned mode) {
    if (*relative == 0) return Fail(ENOENT);
    Push(relative);
    while (!pending_.empty()) {
      const std::string name = std::move(pending_.back());
      pending_.pop_back();
      const bool last = pending_.empty();
      if (name == "..") {
        // Up is where the walk came from; at the root it stays at the root.
        if (!folders_.empty()) {
          folders_.pop_back();
          SetHere(-1);
        }
      }
      if (name == "." || name == "..") {
        if (!last) continue;
        if (!Reopen()) return -1;
        return openat(here_, ".", flags | O_CLOEXEC, mode);
      }
      if (!Reopen()) return -1;
      const int result = last ? Final(name, flags, mode) : Step(name);
      if (result != kContinue) return result;
    }
    return Fail(ENOENT);
  }

 private:
  static constexpr int kContinue = -2;

  static int Fail(int error) {
    errno = error;
    return -1;
  }
  static bool Refuse(int error) {
    errno = error;
    return false;
  }

  // Queues the components of `path` before those still pending. A path that ends in "/" names a
  // folder: it ends in "." here, which opens the folder itself.
  void Push(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
      size_t end = path.find('/', start);
      if (end == std::string_view::npos) end = path.size();
      if (end > start) parts.push_back(path.substr(start, end - start));
      start = end + 1;
    }
    if (parts.empty() || path.back() == '/') parts.push_back(".");
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) pending_.emplace_back(*it);
  }

  // `fd` becomes the folder the walk stands in (-1: open it again from the root when needed).
  void SetHere(int fd) {
    if (here_ >= 0 && here_ != root_) close(here_);
    here_ = fd;
  }

  // Opens the folder that `folders_` names again from the root, after a "..". A folder that is
  // no longer a folder there was renamed or swapped meanwhile: EAGAIN, as the kernel says.
  bool Reopen() {
    if (here_ >= 0) return true;
    here_ = root_;
    for (const std::string& name : folders_) {
      const int fd = openat(here_, name.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) {
        const int error = errno;
        SetHere(-1);
        errno = (error == ENOENT || error == ENOTDIR || error == ELOOP) ? EAGAIN : error;
        return false;
      }
      SetHere(fd);
    }
    return true;
  }

  // Reads the link (`name` in `folder`, or the link `folder` itself when `name` is "") and queues
  // what it says, from the root when it is absolute.
  bool Follow(int folder, const char* name) {
    if (++links_ > kMaxSymlinks) return Refuse(ELOOP);
    char target[kLinkBytes];
    const ssize_t n = readlinkat(folder, name, target, sizeof(target));
    if (n < 0) return false;
    if (n == 0) return Refuse(ENOENT);
    if (static_cast<size_t>(n) == sizeof(target)) return Refuse(ENAMETOOLONG);
    if (target[0] == '/') {
      folders_.clear();
      SetHere(root_);
    }
    Push(std::string_view(target, static_cast<size_t>(n)));
    return true;
  }

  // A component on the way: a folder to enter or a link to follow; the link is read through the
  // descriptor of the very entry that was looked up, so one swapped meanwhile changes nothing.
  int Step(const std::string& name) {
    const int fd = openat(here_, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0) {
      const int error = errno;
      close(fd);
      return Fail(error);
    }
    if (S_ISDIR(st.st_mode)) {
      folders_.push_back(name);
      SetHere(fd);
      return kContinue;
    }
    const bool followed = S_ISLNK(st.st_mode) && Follow(fd, "");
    const int error = S_ISLNK(st.st_mode) ? errno : ENOTDIR;
    close(fd);
    return followed ? kContinue : Fail(error);
  }

  // The last component, opened with the caller's flags. A link there is followed unless the
  // caller asked for O_NOFOLLOW (O_PATH with O_NOFOLLOW gives the link itself, as openat does).
  int Final(const std::string& name, int flags, unsigned mode) {
    const bool follow = (flags & O_NOFOLLOW) == 0;
    const int fd = openat(here_, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      struct stat st;
      if (!follow || (flags & O_PATH) == 0 || fstat(fd, &st) != 0 || !S_ISLNK(st.st_mode)) {
        return fd;
      }
      const bool followed = Follow(fd, "");
      const int error = errno;
      close(fd);
      return followed ? kContinue : Fail(error);
    }
    // A link refuses O_NOFOLLOW with ELOOP, or with ENOTDIR when O_DIRECTORY is asked too.
    const int error = errno;
    if (!follow || (error != ELOOP && error != ENOTDIR)) return -1;
    if (Follow(here_, name.c_str())) return kContinue;
    if (errno != EINVAL) return -1;
    // Not a link: the entry itself refused, or a link was swapped for something else meanwhile.
    return Fail(error == ELOOP ? EAGAIN : error);
  }

  const int root_;
  int here_;
  int links_ = 0;
  std::vector<std::string> folders_;
  std::vector<std::string> pending_;
};

}  // namespace

int OpenInRootByKernel(int root, const char* relative, int flags, unsigned mode) {
  struct open_how how;
  std::memset(&how, 0, sizeof(how));
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
  how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
  const long fd = syscall(SYS_openat2, root, relative, &how, sizeof(how));
  return static_cast<int>(fd);
}

int OpenInRootByWalk(int root, const char* relative, int flags, unsigned mode) {
  Walk walk(root);
  return walk.Open(relative, flags, mode);
}

ConfinementWay ChosenConfinementWay(int root) {
  static const ConfinementWay way = [root] {
    const char* forced = std::getenv("VORSEND_CONFINEMENT");
    if (forced != nullptr && std::strcmp(forced, "walk") == 0) return ConfinementWay::kWalk;
    if (forced != nullptr && std::strcmp(forced, "openat2") == 0) return ConfinementWay::kKernel;
    const int fd = OpenInRootByKernel(root, ".", O_PATH | O_DIRECTORY, 0);
    if (fd >= 0) {
      close(fd);
      return ConfinementWay::kKernel;
    }
    return errno == ENOSYS || errno == EPERM ? ConfinementWay::kWalk : ConfinementWay::kKernel;
  }();
  return way;
}

}  // namespace platform::internal
