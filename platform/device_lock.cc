#include "platform/device_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/device.h"
#include "platform/interrupted_calls.h"

namespace platform {
namespace {

int g_lock_fd = -1;         // the descriptor that holds the device directory
int g_change_lock_fd = -1;  // the device directory, flocked while a change of the hive runs

std::string LockPath() { return DeviceDirectory() + "/lock"; }

// Opens the lock file, creating it when missing. Made by root in a device directory of another
// owner, it takes that owner, so that the directory's own program can still lock it.
int OpenLockFile(const std::string& path) {
  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
  int fd = internal::RetryInterrupted([&] { return open(path.c_str(), flags); });
  if (fd >= 0 || errno != ENOENT) return fd;
  fd = internal::RetryInterrupted([&] { return open(path.c_str(), flags | O_CREAT, 0600); });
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

// The holder's "program pid" line, as it wrote it.
DeviceLockHolder ReadHolder(int fd) {
  DeviceLockHolder holder;
  char text[128] = {};
  const ssize_t n = internal::RetryInterrupted([&] { return pread(fd, text, sizeof text - 1, 0); });
  if (n <= 0) return holder;
  text[n] = '\0';
  const char* space = std::strchr(text, ' ');
  if (!space) return holder;
  holder.program.assign(text, static_cast<size_t>(space - text));
  holder.pid = std::strtol(space + 1, nullptr, 10);
  return holder;
}

bool WriteHolder(int fd, const std::string& program) {
  std::string line = program + " " + std::to_string(getpid()) + "\n";
  if (ftruncate(fd, 0) != 0) return false;
  auto write_some = [&](const char* p, size_t n) {
    return pwrite(fd, p, n, static_cast<off_t>(p - line.data()));
  };
  return internal::WriteAll(write_some, line.data(), line.size()) == line.size();
}

}  // namespace

DeviceLockResult LockDeviceDirectory(const std::string& program, DeviceLockHolder* holder,
                                     std::string* error) {
  const std::string path = LockPath();
  const int fd = OpenLockFile(path);
  if (fd < 0) {
    if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
    return DeviceLockResult::kError;
  }
  // An open-file-description lock: it belongs to this descriptor alone, so that no other open and
  // close of the file in this process can drop it.
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  const int rc = internal::RetryInterrupted([&] { return fcntl(fd, F_OFD_SETLK, &lock); });
  if (rc != 0) {
    const int why = errno;
    if (why == EAGAIN || why == EACCES) {
      if (holder) *holder = ReadHolder(fd);
      close(fd);
      return DeviceLockResult::kBusy;
    }
    close(fd);
    if (error) *error = "cannot lock " + path + ": " + std::strerror(why);
    return DeviceLockResult::kError;
  }
  // The holder line is a courtesy for the other program's message; the lock is what counts.
  WriteHolder(fd, program);
  // The descriptor stays open (and the lock held) until the process ends or unlocks.
  g_lock_fd = fd;
  return DeviceLockResult::kHeld;
}

void UnlockDeviceDirectory() {
  if (g_lock_fd < 0) return;
  close(g_lock_fd);  // closing the only descriptor of the description releases its lock
  g_lock_fd = -1;
}

DeviceUse QueryDeviceDirectoryUse(DeviceLockHolder* holder, std::string* error) {
  const std::string path = LockPath();
  const int fd = internal::RetryInterrupted(
      [&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); });
  if (fd < 0) {
    if (errno == ENOENT) return DeviceUse::kFree;
    if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
    return DeviceUse::kError;
  }
  // F_OFD_GETLK tells whether the lock could be taken, without taking it (and gives no process
  // id for a lock of this kind: the holder's line in the file names it).
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  const int rc = internal::RetryInterrupted([&] { return fcntl(fd, F_OFD_GETLK, &lock); });
  if (rc != 0) {
    if (error) *error = "cannot ask " + path + ": " + std::strerror(errno);
    close(fd);
    return DeviceUse::kError;
  }
  const bool free = lock.l_type == F_UNLCK;
  if (!free && holder) *holder = ReadHolder(fd);
  close(fd);
  return free ? DeviceUse::kFree : DeviceUse::kInUse;
}

bool LockHiveChanges(std::string* error) {
  if (g_change_lock_fd >= 0) return true;
  const std::string& dir = DeviceDirectory();
  const int fd = internal::RetryInterrupted(
      [&] { return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) {
    if (error) *error = "cannot open " + dir + ": " + std::strerror(errno);
    return false;
  }
  if (internal::RetryInterrupted([&] { return flock(fd, LOCK_EX); }) != 0) {
    if (error) *error = "cannot lock " + dir + ": " + std::strerror(errno);
    close(fd);
    return false;
  }
  g_change_lock_fd = fd;
  return true;
}

void UnlockHiveChanges() {
  if (g_change_lock_fd < 0) return;
  close(g_change_lock_fd);
  g_change_lock_fd = -1;
}

std::string DeviceBusyText(const DeviceLockHolder& holder) {
  std::string text = "the device directory " + DeviceDirectory() + " is in use by ";
  text += holder.program.empty() ? "another program" : holder.program;
  if (holder.pid > 0) text += " (process " + std::to_string(holder.pid) + ")";
  return text;
}

}  // namespace platform
