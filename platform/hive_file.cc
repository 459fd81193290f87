#include "platform/hive_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/interrupted_calls.h"

namespace platform {
namespace {

// The temporary names of a write: "<name>.tmp-<16 hex digits>". Older versions wrote
// "<name>.<pid>.tmp"; a kill left those behind, and they are removed as well.
constexpr std::string_view kTemporaryInfix = ".tmp-";
constexpr int kNameAttempts = 16;

std::string ErrnoText(int err) { return std::strerror(err); }

// Closes a descriptor at the end of a scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string NotARegularFile(const struct stat& st, const std::string& path) {
  std::string why = std::string("it is ") + FileKindText(st.st_mode);
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof(target) - 1);
    if (n > 0) why += " (to " + std::string(target, static_cast<size_t>(n)) + ")";
  }
  return why + ", not a regular file";
}

std::string TooLarge(off_t size) {
  return "it holds " + std::to_string(static_cast<long long>(size)) +
         " bytes; a hive holds at most 1 MiB (" + std::to_string(kHiveFileMaxBytes) + " bytes)";
}

bool RandomHex(std::string& out) {
  unsigned char bytes[8];
  size_t done = 0;
  while (done < sizeof(bytes)) {
    const ssize_t n = internal::RetryInterrupted(
        [&] { return getrandom(bytes + done, sizeof(bytes) - done, 0); });
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  char hex[sizeof(bytes) * 2 + 1];
  for (size_t i = 0; i < sizeof(bytes); ++i) std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
  out = hex;
  return true;
}

// A name a write of ours left behind: "<name>.tmp-<hex>" or "<name>.<digits>.tmp".
bool IsLeftTemporary(std::string_view entry, std::string_view name) {
  if (entry.size() <= name.size() + 1 || entry.substr(0, name.size()) != name ||
      entry[name.size()] != '.') {
    return false;
  }
  const std::string_view rest = entry.substr(name.size());
  if (rest.substr(0, kTemporaryInfix.size()) == kTemporaryInfix) {
    return rest.size() > kTemporaryInfix.size() &&
           rest.find_first_not_of("0123456789abcdef", kTemporaryInfix.size()) ==
               std::string_view::npos;
  }
  if (rest.size() <= 5 || rest.substr(rest.size() - 4) != ".tmp") return false;
  const std::string_view digits = rest.substr(1, rest.size() - 5);
  return digits.find_first_not_of("0123456789") == std::string_view::npos;
}

// Whether a file of the directory `dir` with the status `st` may be one of our own writes: ours,
// or to root (whose writes take the owner of the hive or of the directory), the directory's or
// the hive's owner's.
bool IsOwnTemporary(const struct stat& st, const struct stat& dir, const struct stat* hive) {
  const uid_t me = geteuid();
  if (st.st_uid == me) return true;
  return me == 0 && (st.st_uid == dir.st_uid || (hive != nullptr && st.st_uid == hive->st_uid));
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the name `entry` of `dir_fd` when it is a regular file of our own that no live write
// holds (every write holds a lock on its temporary file from before it has a name until it has
// replaced the hive). The file is looked at without following a link and opened without waiting;
// only a name is removed, nothing is written through it.
void RemoveWhenLeft(int dir_fd, const char* entry, const struct stat& dir,
                    const struct stat* hive) {
  struct stat named;
  if (fstatat(dir_fd, entry, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
      !IsOwnTemporary(named, dir, hive)) {
    return;
  }
  const Descriptor fd(internal::RetryInterrupted([&] {
    return openat(dir_fd, entry, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  }));
  struct stat st;
  if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !SameFile(st, named)) return;
  // A write under way holds it; where the file system cannot lock, nothing tells a live write
  // from a dead one, and the file stays.
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
  if (fstatat(dir_fd, entry, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(st, named)) {
    unlinkat(dir_fd, entry, 0);
  }
}

// Removes the temporary files that killed writes left in `dir_fd` beside the hive `name`.
void RemoveLeftTemporaries(int dir_fd, const std::string& name) {
  struct stat dir, hive;
  if (fstat(dir_fd, &dir) != 0) return;
  const bool has_hive = fstatat(dir_fd, name.c_str(), &hive, AT_SYMLINK_NOFOLLOW) == 0;
  const int listing = fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (listing < 0) return;
  DIR* d = fdopendir(listing);
  if (d == nullptr) {
    close(listing);
    return;
  }
  while (const dirent* e = readdir(d)) {
    if (IsLeftTemporary(e->d_name, name)) {
      RemoveWhenLeft(dir_fd, e->d_name, dir, has_hive ? &hive : nullptr);
    }
  }
  closedir(d);
}

// Marks the temporary file `fd` as a write under way, so that no sweep of leftovers removes it.
// False with errno when the lock cannot be had; true without it where the file system has no
// such locks (a sweep then removes nothing there either).
bool HoldAsLive(int fd) {
  if (internal::RetryInterrupted([&] { return flock(fd, LOCK_EX); }) == 0) return true;
  return errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOTSUP;
}

// Gives the new file `fd` mode 0600 and the owner of the file it replaces (`old`, when there is
// one), or for a new hive made by root the owner of the directory. False with errno.
bool TakeOwnerAndMode(int fd, const struct stat* old, int dir_fd) {
  struct stat now;
  if (fstat(fd, &now) != 0) return false;
  uid_t uid = now.st_uid;
  gid_t gid = now.st_gid;
  struct stat dir;
  if (old != nullptr) {
    uid = old->st_uid;
    gid = old->st_gid;
  } else if (geteuid() == 0 && fstat(dir_fd, &dir) == 0 && dir.st_uid != 0) {
    uid = dir.st_uid;
    gid = dir.st_gid;
  }
  if ((uid != now.st_uid || gid != now.st_gid) && fchown(fd, uid, gid) != 0) return false;
  return fchmod(fd, 0600) == 0;
}

// Gives the nameless file `fd` the name `tmp` in `dir_fd`; fails (EEXIST) rather than replace
// anything at that name.
bool LinkNameless(int fd, int dir_fd, const std::string& tmp) {
  if (linkat(fd, "", dir_fd, tmp.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno == EEXIST) return false;
  // AT_EMPTY_PATH needs CAP_DAC_READ_SEARCH; the descriptor's /proc name does not.
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  return linkat(AT_FDCWD, proc.c_str(), dir_fd, tmp.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// A new file with no name in `dir_fd` given the name `*tmp` (unpredictable, never existing
// before), or where the file system cannot do that, a file made there under that name with
// O_EXCL; held as a write under way either way. -1 with errno.
int CreateTemporary(int dir_fd, const std::string& name, std::string* tmp, bool* nameless) {
  int fd = internal::RetryInterrupted(
      [&] { return openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600); });
  *nameless = fd >= 0;
  if (*nameless && !HoldAsLive(fd)) {
    const int why = errno;
    close(fd);
    errno = why;
    return -1;
  }
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string hex;
    if (!RandomHex(hex)) break;
    *tmp = name + std::string(kTemporaryInfix) + hex;
    if (*nameless) return fd;  // named once written: LinkNameless
    fd = internal::RetryInterrupted([&] {
      return openat(dir_fd, tmp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0600);
    });
    if (fd < 0) {
      if (errno != EEXIST) return -1;
      continue;
    }
    // Named before it is held: a sweep may have taken the name meanwhile; then another name.
    struct stat mine, named;
    const bool held = HoldAsLive(fd);
    const bool still_named = fstat(fd, &mine) == 0 &&
                             fstatat(dir_fd, tmp->c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                             SameFile(mine, named);
    if (held && still_named) return fd;
    if (still_named) unlinkat(dir_fd, tmp->c_str(), 0);
    close(fd);
    fd = -1;
  }
  if (fd >= 0) close(fd);
  errno = EEXIST;
  return -1;
}

bool WriteAllOf(int fd, const std::string& text) {
  auto write_some = [&](const char* p, size_t n) { return write(fd, p, n); };
  return internal::WriteAll(write_some, text.data(), text.size()) == text.size();
}

}  // namespace

const char* FileKindText(unsigned mode) {
  switch (mode & S_IFMT) {
    case S_IFREG:
      return "a regular file";
    case S_IFDIR:
      return "a directory";
    case S_IFLNK:
      return "a symbolic link";
    case S_IFIFO:
      return "a FIFO";
    case S_IFCHR:
      return "a character device";
    case S_IFBLK:
      return "a block device";
    case S_IFSOCK:
      return "a socket";
  }
  return "of an unknown kind";
}

HiveFileRead ReadHiveFile(const std::string& path, std::string* text, std::string* reason,
                          std::string* warning) {
  warning->clear();
  struct stat named;
  if (lstat(path.c_str(), &named) != 0) {
    if (errno == ENOENT) return HiveFileRead::kMissing;
    *reason = ErrnoText(errno);
    return HiveFileRead::kRefused;
  }
  if (!S_ISREG(named.st_mode)) {
    *reason = NotARegularFile(named, path);
    return HiveFileRead::kRefused;
  }
  // Not followed, never waiting: what is opened is checked to be the file looked at.
  const Descriptor fd(internal::RetryInterrupted(
      [&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); }));
  struct stat st;
  if (fd.get() < 0 || fstat(fd.get(), &st) != 0) {
    *reason = errno == ELOOP ? "it is a symbolic link, not a regular file" : ErrnoText(errno);
    return HiveFileRead::kRefused;
  }
  if (!S_ISREG(st.st_mode)) {
    *reason = NotARegularFile(st, path);
    return HiveFileRead::kRefused;
  }
  if (static_cast<unsigned long long>(st.st_size) > kHiveFileMaxBytes) {
    *reason = TooLarge(st.st_size);
    return HiveFileRead::kRefused;
  }
  text->clear();
  char buf[65536];
  while (true) {
    const ssize_t n = internal::RetryInterrupted([&] { return read(fd.get(), buf, sizeof(buf)); });
    if (n < 0) {
      *reason = ErrnoText(errno);
      return HiveFileRead::kRefused;
    }
    if (n == 0) break;
    text->append(buf, static_cast<size_t>(n));
    if (text->size() > kHiveFileMaxBytes) {  // it grew while it was read
      *reason = TooLarge(static_cast<off_t>(text->size()));
      text->clear();
      return HiveFileRead::kRefused;
    }
  }
  if ((st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(st.st_mode & 07777));
    *warning = path + " holds the password digests and others may read it (mode " + mode +
               "): chmod 600 " + path;
  }
  return HiveFileRead::kRead;
}

void RemoveLeftHiveTemporaries(const std::string& dir, const std::string& name) {
  const Descriptor dir_fd(internal::RetryInterrupted(
      [&] { return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (dir_fd.get() >= 0) RemoveLeftTemporaries(dir_fd.get(), name);
}

bool ReplaceHiveFile(const std::string& dir, const std::string& name, const std::string& text,
                     std::string* error) {
  const Descriptor dir_fd(internal::RetryInterrupted(
      [&] { return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (dir_fd.get() < 0) {
    *error = ErrnoText(errno);
    return false;
  }
  struct stat old;
  const bool has_old = fstatat(dir_fd.get(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (!has_old && errno != ENOENT) {
    *error = ErrnoText(errno);
    return false;
  }
  if (has_old && !S_ISREG(old.st_mode)) {
    *error = NotARegularFile(old, dir + "/" + name) + "; nothing was written";
    return false;
  }
  RemoveLeftTemporaries(dir_fd.get(), name);
  std::string tmp;
  bool nameless = false;
  const Descriptor fd(CreateTemporary(dir_fd.get(), name, &tmp, &nameless));
  if (fd.get() < 0) {
    *error = ErrnoText(errno);
    return false;
  }
  if (!TakeOwnerAndMode(fd.get(), has_old ? &old : nullptr, dir_fd.get())) {
    *error = "cannot keep its owner and mode: " + ErrnoText(errno);
    if (!nameless) unlinkat(dir_fd.get(), tmp.c_str(), 0);
    return false;
  }
  bool ok = WriteAllOf(fd.get(), text) && fsync(fd.get()) == 0;
  bool named = !nameless;  // whether `tmp` names our file
  if (ok && nameless) {
    for (int attempt = 0; !(ok = LinkNameless(fd.get(), dir_fd.get(), tmp)); ++attempt) {
      std::string hex;
      if (errno != EEXIST || attempt + 1 >= kNameAttempts || !RandomHex(hex)) break;
      tmp = name + std::string(kTemporaryInfix) + hex;
    }
    named = ok;
  }
  ok = ok && renameat(dir_fd.get(), tmp.c_str(), dir_fd.get(), name.c_str()) == 0;
  if (!ok) {
    *error = ErrnoText(errno);
    if (named) unlinkat(dir_fd.get(), tmp.c_str(), 0);
    return false;
  }
  fsync(dir_fd.get());
  return true;
}

}  // namespace platform
