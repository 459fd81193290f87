#include "platform/device_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/device.h"
#include "platform/interrupted_calls.h"

namespace platform {
namespace {

std::string LockPath() { return DeviceDirectory() + "/lock"; }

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
  const int fd = internal::RetryInterrupted(
      [&] { return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600); });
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
  // The descriptor stays open (and the lock held) until the process ends.
  return DeviceLockResult::kHeld;
}

std::string DeviceBusyText(const DeviceLockHolder& holder) {
  std::string text = "the device directory " + DeviceDirectory() + " is in use by ";
  text += holder.program.empty() ? "another program" : holder.program;
  if (holder.pid > 0) text += " (process " + std::to_string(holder.pid) + ")";
  return text;
}

}  // namespace platform
