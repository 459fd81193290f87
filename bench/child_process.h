// Child processes of the benchmark: the two servers, and the account tools (useradd, chpasswd,
// userdel). Each child gets a process group of its own, so that stopping a server also stops the
// session processes it forked, and default signal dispositions.
//
// Thread contract: a ChildProcess is used from one thread at a time; Stop may run from the
// cleanup thread while the main thread is blocked elsewhere.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace bench {

struct ChildIo {
  std::string stdin_path = "/dev/null";
  std::string output_path = "/dev/null";  // standard output and standard error, appended
  int pass_fd = -1;                       // when set, given to the child as kPassedFd
};

// The descriptor number a child gets ChildIo::pass_fd as (a server that writes its address on
// a descriptor it is told, as Xvfb -displayfd).
inline constexpr int kPassedFd = 3;

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { Stop(); }

  // Starts argv[0] (a path) with `extra_env` in its environment: "NAME=value" sets NAME, in place
  // of an inherited value, and a bare "NAME" leaves it out.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
             const ChildIo& io, std::string* error);

  pid_t pid() const { return pid_; }
  // True while the process has not exited (reaps it when it has).
  bool Running();
  // SIGTERM to the group, up to `grace` for the process to exit, then SIGKILL to the group.
  // Returns the exit status as waitpid gives it, or -1 when nothing was running.
  int Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(5000));
  // Waits for the process to exit; returns its exit code, or -1 when it was killed or not running.
  int Wait();

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// Runs a command to its end; returns its exit code (-1 when it could not run or was killed).
// Its output goes to `io.output_path`.
int RunToEnd(const std::vector<std::string>& argv, const ChildIo& io, std::string* error);

// The path of a program found in PATH, or empty when it is not there.
std::string FindProgram(const std::string& name);

}  // namespace bench
