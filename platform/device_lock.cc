#include "platform/device_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/device.h"
#include "platform/interrupted_calls.h"
#include "platform/processes.h"

namespace platform {
namespace {

int g_lock_fd = -1;  // the descriptor that holds the device directory

std::string LockPath() { return DeviceDirectory() + "/lock"; }

// The lock file must be a file of its own: a symbolic link (never followed), a hard link to
// another file, a FIFO or a device planted at its name is refused rather than locked, opened for
// writing or waited on. False with errno (EMLINK for a second name).
bool IsLockFileOfItsOwn(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
    errno = S_ISREG(st.st_mode) ? EMLINK : EINVAL;
    return false;
  }
  return true;
}

std::string LockFileRefusal(const std::string& path, int err) {
  if (err == EMLINK) return path + " has another name (a hard link): remove it";
  if (err == EINVAL || err == ELOOP) {
    return path + " is not a regular file of its own (" +
           (err == ELOOP ? "a symbolic link" : "a FIFO, a device or a directory") + "): remove it";
  }
  return "cannot open " + path + ": " + std::strerror(err);
}

// Opens the lock file, creating it when missing. Made by root in a device directory of another
// owner, it takes that owner, so that the directory's own program can still lock it.
int OpenLockFile(const std::string& path) {
  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int fd = -1;
  // Made by another program meanwhile: open the one it made.
  for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
    fd = internal::RetryInterrupted([&] { return open(path.c_str(), flags); });
    if (fd >= 0) {
      if (IsLockFileOfItsOwn(fd)) return fd;
      const int why = errno;
      close(fd);
      errno = why;
      return -1;
    }
    if (errno != ENOENT) return -1;
    fd = internal::RetryInterrupted(
        [&] { return open(path.c_str(), flags | O_CREAT | O_EXCL, 0600); });
    if (fd < 0 && errno != EEXIST) return -1;
  }
  if (fd < 0) return -1;
  struct stat dir;
  if (fd >= 0 && geteuid() == 0 && stat(DeviceDirectory().c_str(), &dir) == 0 && dir.st_uid != 0) {
    if (fchown(fd, dir.st_uid, dir.st_gid) != 0) {
      // The file stays root's: the directory's program then cannot lock it; say so.
      const int why = errno;
      close(fd);
      unlink(path.c_str());
      errno = why;
      return -1;
    }
  }
  return fd;
}

// The whole file, for writing.
struct flock WholeFile() {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return lock;
}

// The process the kernel names as the holder of the lock that `conflict` describes (F_GETLK).
DeviceLockHolder HolderOf(const struct flock& conflict) {
  DeviceLockHolder holder;
  holder.pid = conflict.l_pid > 0 ? conflict.l_pid : 0;
  holder.executable = ProcessExecutable(holder.pid);
  holder.program = FileNameOf(holder.executable);
  return holder;
}

// Asks the kernel who holds the lock of `fd`: kFree, or kInUse with the holder.
DeviceUse AskHolder(int fd, DeviceLockHolder* holder, std::string* error) {
  struct flock lock = WholeFile();
  if (internal::RetryInterrupted([&] { return fcntl(fd, F_GETLK, &lock); }) != 0) {
    if (error) *error = "cannot ask " + LockPath() + ": " + std::strerror(errno);
    return DeviceUse::kError;
  }
  if (lock.l_type == F_UNLCK) return DeviceUse::kFree;
  if (holder) *holder = HolderOf(lock);
  return DeviceUse::kInUse;
}

}  // namespace

DeviceLockResult LockDeviceDirectory(DeviceLockHolder* holder, std::string* error) {
  // Opening and closing the file again would drop the lock this process holds.
  if (g_lock_fd >= 0) return DeviceLockResult::kHeld;
  const std::string path = LockPath();
  const int fd = OpenLockFile(path);
  if (fd < 0) {
    if (error) *error = LockFileRefusal(path, errno);
    return DeviceLockResult::kError;
  }
  struct flock lock = WholeFile();
  const int rc = internal::RetryInterrupted([&] { return fcntl(fd, F_SETLK, &lock); });
  if (rc != 0) {
    const int why = errno;
    if (why == EAGAIN || why == EACCES) {
      // The holder may end between the two calls: then the next attempt takes the lock.
      if (holder && AskHolder(fd, holder, nullptr) != DeviceUse::kInUse) *holder = {};
      close(fd);
      return DeviceLockResult::kBusy;
    }
    close(fd);
    if (error) *error = "cannot lock " + path + ": " + std::strerror(why);
    return DeviceLockResult::kError;
  }
  // The descriptor stays open (and the lock held) until the process ends or unlocks.
  g_lock_fd = fd;
  return DeviceLockResult::kHeld;
}

void UnlockDeviceDirectory() {
  if (g_lock_fd < 0) return;
  close(g_lock_fd);  // releases the lock
  g_lock_fd = -1;
}

DeviceUse QueryDeviceDirectoryUse(DeviceLockHolder* holder, std::string* error) {
  if (g_lock_fd >= 0) {  // this process: its own lock never conflicts, and a close would drop it
    struct flock own = WholeFile();
    own.l_pid = getpid();
    if (holder) *holder = HolderOf(own);
    return DeviceUse::kInUse;
  }
  const std::string path = LockPath();
  const int fd = internal::RetryInterrupted(
      [&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); });
  if (fd < 0 || !IsLockFileOfItsOwn(fd)) {
    const int why = errno;
    if (fd >= 0) close(fd);
    if (why == ENOENT) return DeviceUse::kFree;
    if (error) *error = LockFileRefusal(path, why);
    return DeviceUse::kError;
  }
  const DeviceUse use = AskHolder(fd, holder, error);
  close(fd);
  return use;
}

namespace {

// How often a wait for the change lock that may be given up looks at its flag.
constexpr int kGiveUpPollMs = 10;

// Takes the lock on `fd`, waiting for it; false with errno set when that fails, or with errno 0
// once `give_up` is set.
bool WaitForChangeLock(int fd, const std::atomic<bool>* give_up) {
  if (give_up == nullptr) {
    return internal::RetryInterrupted([&] { return flock(fd, LOCK_EX); }) == 0;
  }
  while (!give_up->load(std::memory_order_acquire)) {
    if (internal::RetryInterrupted([&] { return flock(fd, LOCK_EX | LOCK_NB); }) == 0) return true;
    if (errno != EWOULDBLOCK) return false;
    usleep(kGiveUpPollMs * 1000);
  }
  errno = 0;
  return false;
}

}  // namespace

bool HiveChangeLock::Take(std::string* error, const std::atomic<bool>* give_up) {
  if (fd_ >= 0) return true;
  const std::string& dir = DeviceDirectory();
  const int fd = internal::RetryInterrupted(
      [&] { return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) {
    if (error) *error = "cannot open " + dir + ": " + std::strerror(errno);
    return false;
  }
  if (!WaitForChangeLock(fd, give_up)) {
    if (error) *error = errno == 0 ? "" : "cannot lock " + dir + ": " + std::strerror(errno);
    close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void HiveChangeLock::Release() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
}

std::string DeviceBusyText(const DeviceLockHolder& holder) {
  std::string text = "the device directory " + DeviceDirectory() + " is in use by ";
  if (holder.pid <= 0) return text + "a process whose id this system does not show";
  const std::string pid = std::to_string(holder.pid);
  if (holder.program.empty()) return text + "process " + pid + " of another user";
  return text + holder.program + " (process " + pid + ")";
}

}  // namespace platform
