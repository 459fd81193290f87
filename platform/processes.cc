#include "platform/processes.h"

#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

bool Signal(long pid, int sig, std::string* error) {
  // A process id of 0 or below would name a process group or every process.
  if (pid <= 0) {
    *error = "no process id";
    return false;
  }
  if (kill(static_cast<pid_t>(pid), sig) == 0) return true;
  *error = std::strerror(errno);
  return false;
}

}  // namespace

bool MaySignalProcess(long pid, std::string* error) { return Signal(pid, 0, error); }

bool AskProcessToReload(long pid, std::string* error) { return Signal(pid, SIGHUP, error); }

}  // namespace platform
