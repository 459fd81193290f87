/*
 * Looks at other processes through /proc and signals them through a ProcessHandle. Open must
 * succeed first; it takes a pidfd where it can, and Alive and AskToReload both go through Signal,
 * which uses that descriptor or falls back to the bare id.
 */
#include "platform/processes.h"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace platform {
namespace {

// The system calls themselves: not every C library of the targets declares their wrappers.
int OpenPidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }
int SendSignalThrough(int pidfd, int sig) {
  return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

}  // namespace

std::string ProcessExecutable(long pid) {
  if (pid <= 0) return "";
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char target[PATH_MAX];
  // readlink writes no terminating zero, so the path is built from the returned count.
  const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return "";
  std::string path(target, static_cast<size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  // The kernel adds this suffix once the file is unlinked: "/usr/bin/x (deleted)" becomes
  // "/usr/bin/x".
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

ProcessHandle::~ProcessHandle() {
  if (fd_ >= 0) close(fd_);
}

// The source is left with id 0 and descriptor -1, so its destructor closes nothing and its Signal
// refuses.
ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)), fd_(std::exchange(other.fd_, -1)) {}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    pid_ = std::exchange(other.pid_, 0);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

bool ProcessHandle::Open(long pid, std::string* error) {
  // 0 is the caller's process group, -1 every process, below that a group; and an id beyond
  // pid_t's range would wrap into one of those.
  if (pid <= 0 || pid > INT_MAX) {
    *error = "no single process has the id " + std::to_string(pid);
    return false;
  }
  if (fd_ >= 0) close(fd_);
  fd_ = OpenPidfd(static_cast<pid_t>(pid));
  // ENOSYS (no such system call) and EPERM (the call is forbidden) are let through with fd_ at -1,
  // so Signal uses the id. Other errors, such as ESRCH for a process that is gone, fail the open.
  if (fd_ < 0 && errno != ENOSYS && errno != EPERM) {
    *error = std::strerror(errno);
    return false;
  }
  pid_ = pid;
  return true;
}

bool ProcessHandle::Signal(int sig, std::string* error) const {
  if (pid_ <= 0) {
    *error = "no process";
    return false;
  }
  const int rc = fd_ >= 0 ? SendSignalThrough(fd_, sig) : kill(static_cast<pid_t>(pid_), sig);
  if (rc == 0) return true;
  *error = errno == ESRCH ? "it has ended" : std::strerror(errno);
  return false;
}

// Signal number 0 delivers nothing; the kernel only checks that the target exists and may be
// signalled.
bool ProcessHandle::Alive(std::string* error) const { return Signal(0, error); }

bool ProcessHandle::AskToReload(std::string* error) const { return Signal(SIGHUP, error); }

}  // namespace platform
