// Other processes: what runs in them, and a reload request that reaches the process it was meant
// for even when its id is reused meanwhile.
//
// Thread contract: safe from any thread.
#pragma once

#include <string>

namespace platform {

// The path of the executable that process `pid` runs (" (deleted)" dropped: a program replaced by
// an upgrade still runs), or empty when it cannot be seen: the process is gone, or it is another
// user's and this process may not inspect it.
std::string ProcessExecutable(long pid);

// The last part of a path: "vorsendd" for "/usr/sbin/vorsendd".
std::string FileNameOf(const std::string& path);

// One process, held by a descriptor of its own (pidfd) where the kernel has them, so that a signal
// goes to that process or to none, never to a later process that got its id.
class ProcessHandle final {
 public:
  ProcessHandle() = default;
  ~ProcessHandle();
  ProcessHandle(ProcessHandle&& other) noexcept;
  ProcessHandle& operator=(ProcessHandle&& other) noexcept;
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;

  // Holds process `pid` (an id of 0 or below names no single process and is refused). False with
  // the reason in `*error`.
  bool Open(long pid, std::string* error);
  // Whether the process held is still running and this process may signal it.
  bool Alive(std::string* error) const;
  // Asks it to read its settings again (SIGHUP). False with the reason in `*error`.
  bool AskToReload(std::string* error) const;

  long pid() const { return pid_; }

 private:
  bool Signal(int sig, std::string* error) const;

  long pid_ = 0;
  int fd_ = -1;  // the pidfd; -1 where the kernel has none (the id alone is used then)
};

}  // namespace platform
