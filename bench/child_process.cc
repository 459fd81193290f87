/*
 * Starts child processes with posix_spawn and follows them with waitpid. pid_ carries the state:
 * it is positive from a successful Start until Stop or Wait sets it to -1. Running may reap the
 * process but leaves pid_ alone, so that Stop can still signal the group. posix_spawn does not
 * search PATH, which is why callers get a full path from FindProgram first.
 */
#include "bench/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace bench {

bool ChildProcess::Start(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extra_env, const ChildIo& io,
                         std::string* error) {
  // These pointers refer into argv's strings, which must stay unchanged until posix_spawn returns.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // An entry of extra_env replaces the inherited variable of its name (a program reads the first
  // one it finds); a bare NAME removes it.
  auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string inherited = *e;
    const bool replaced = std::any_of(extra_env.begin(), extra_env.end(), [&](const auto& x) {
      return name_of(x) == name_of(inherited);
    });
    // With extra_env {"DISPLAY", "A=1"}, an inherited DISPLAY=:0 is dropped here and A=1 is added
    // below, while the bare name adds nothing.
    if (!replaced) env_strings.push_back(inherited);
  }
  for (const std::string& e : extra_env) {
    if (e.find('=') != std::string::npos) env_strings.push_back(e);
  }
  std::vector<char*> env;
  for (std::string& e : env_strings) env.push_back(e.data());
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, io.stdin_path.c_str(), O_RDWR | O_CREAT | O_APPEND,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 1, io.output_path.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // The duplicate does not carry close-on-exec, so a pipe opened with O_CLOEXEC reaches the child
  // under this number alone.
  if (io.pass_fd >= 0) posix_spawn_file_actions_adddup2(&actions, io.pass_fd, kPassedFd);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD}) sigaddset(&defaults, s);
  // WatchStopSignalsAndTime blocks SIGTERM in the parent and a child would inherit that mask;
  // Stop's SIGTERM would then stay pending until the SIGKILL.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // Group 0 makes the child's pid its group id, which is what lets Stop signal -pid_.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  const int rc = posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) {
    pid_ = -1;
    *error = argv[0] + ": " + std::strerror(rc);
    return false;
  }
  status_ = -1;
  return true;
}

bool ChildProcess::Running() {
  if (pid_ <= 0) return false;
  int status;
  const pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == 0) return true;
  // Once the process is reaped, later calls get -1 from waitpid, return false and keep the stored
  // status.
  if (r == pid_) status_ = status;
  // The group may live on without its leader (forked sessions); Stop still signals it.
  return false;
}

int ChildProcess::Stop(std::chrono::milliseconds grace) {
  // Without this check a pid_ of -1 would turn kill(-group) into a signal to process 1.
  if (pid_ <= 0) return -1;
  const pid_t group = pid_;
  ::kill(-group, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (Running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Whatever is left of the group: the leader past its grace, or forked session processes.
  ::kill(-group, SIGKILL);
  // After the SIGKILL the leader may not be reaped yet; the blocking wait collects it, so no
  // zombie remains.
  if (Running()) {
    int status;
    if (::waitpid(pid_, &status, 0) == pid_) status_ = status;
  }
  pid_ = -1;
  return status_;
}

int ChildProcess::Wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  pid_ = -1;
  if (r < 0) return -1;
  status_ = status;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunToEnd(const std::vector<std::string>& argv, const ChildIo& io, std::string* error) {
  ChildProcess child;
  if (!child.Start(argv, {}, io, error)) return -1;
  return child.Wait();
}

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    const size_t end = std::min(folders.find(':', start), folders.size());
    const std::string folder = folders.substr(start, end - start);
    // An empty folder in PATH means the current one: "/a::/b" tries /a, then ".", then /b. The
    // `<=` in the loop lets an empty last entry count as well.
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

}  // namespace bench
