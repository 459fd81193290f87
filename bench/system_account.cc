/*
 * Makes and removes the local account by running the system's account tools as child processes,
 * and reads /etc/passwd and /etc/shadow directly for the rest. Create notes that useradd
 * succeeded, and Remove does nothing without that note. The process id in both the user name and
 * the comment field ties an account to its run, so a later run can tell leftovers from the
 * accounts of runs still alive.
 */
#include "bench/system_account.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bench/child_process.h"
#include "bench/random_text.h"

namespace bench {

using ftp_test::Credentials;
namespace {

constexpr char kNamePrefix[] = "vorsbench";
constexpr char kCommentPrefix[] = "vorsend-bench pid ";

// Runs one tool to its end. On failure *error gets the exit code and the last line the tool
// printed.
bool Run(const std::vector<std::string>& argv, const std::string& scratch_dir,
         const std::string& input, std::string* error) {
  ChildIo io;
  io.output_path = scratch_dir + "/account-tools.log";
  if (!input.empty()) {
    io.stdin_path = scratch_dir + "/account-tools.in";
    // The temporary stream is closed at the end of this statement, so the input is fully on disk
    // before the tool starts.
    std::ofstream(io.stdin_path) << input;
  }
  const int code = RunToEnd(argv, io, error);
  if (!input.empty()) std::filesystem::remove(io.stdin_path);
  if (code != 0) {
    std::ifstream log(io.output_path);
    std::string last, line;
    while (std::getline(log, line)) last = line;
    *error = argv[0] + " failed (" + std::to_string(code) + "): " + last;
    return false;
  }
  return true;
}

void Delete(const std::string& name, const std::string& scratch_dir) {
  std::string ignored;
  Run({"/usr/sbin/userdel", name}, scratch_dir, "", &ignored);
  std::error_code ec;
  std::filesystem::remove("/var/mail/" + name, ec);
}

}  // namespace

bool SystemAccount::Create(const std::string& home, const std::string& scratch_dir,
                           std::string* error) {
  scratch_dir_ = scratch_dir;
  credentials_ = Credentials{kNamePrefix + std::to_string(::getpid()), RandomText(16)};
  // No home or group of its own: the home is the served tree, which the run removes itself.
  if (!Run({"/usr/sbin/useradd", "-M", "-N", "-d", home, "-s", "/bin/sh", "-c",
            kCommentPrefix + std::to_string(::getpid()), credentials_.user},
           scratch_dir, "", error)) {
    return false;
  }
  // Set before the password step: if chpasswd fails, Remove still deletes the account that useradd
  // made.
  created_ = true;
  return Run({"/usr/sbin/chpasswd"}, scratch_dir,
             credentials_.user + ":" + credentials_.password + "\n", error);
}

void SystemAccount::Remove() {
  if (!created_) return;
  created_ = false;
  Delete(credentials_.user, scratch_dir_);
}

std::string SystemAccount::HashMethod() const {
  std::ifstream shadow("/etc/shadow");
  std::string line;
  // The colon keeps vorsbench12 from matching the line of vorsbench123.
  const std::string key = credentials_.user + ":";
  while (std::getline(shadow, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    const std::string hash = line.substr(key.size(), line.find(':', key.size()) - key.size());
    struct {
      const char* prefix;
      const char* name;
    } const methods[] = {{"$y$", "yescrypt"}, {"$gy$", "gost-yescrypt"}, {"$7$", "scrypt"},
                         {"$2b$", "bcrypt"},  {"$6$", "SHA-512 crypt"},  {"$5$", "SHA-256 crypt"},
                         {"$1$", "MD5 crypt"}};
    for (const auto& m : methods) {
      if (hash.rfind(m.prefix, 0) == 0) return std::string(m.name) + " (" + m.prefix + ")";
    }
    return "unknown (" + hash.substr(0, 4) + ")";
  }
  return "unknown";
}

void RemoveStaleAccounts(const std::string& scratch_dir) {
  std::ifstream passwd("/etc/passwd");
  std::string line;
  std::vector<std::string> stale;
  while (std::getline(passwd, line)) {
    if (line.rfind(kNamePrefix, 0) != 0) continue;
    // name:x:uid:gid:comment:home:shell
    std::vector<std::string> fields;
    size_t start = 0;
    // Stores only fields that a colon follows, so the shell at the end is left out; the comment is
    // fields[4].
    for (size_t colon; (colon = line.find(':', start)) != std::string::npos; start = colon + 1) {
      fields.push_back(line.substr(start, colon - start));
    }
    if (fields.size() < 5 || fields[4].rfind(kCommentPrefix, 0) != 0) continue;
    // sizeof counts the terminating zero, hence the - 1: "vorsend-bench pid 4711" gives 4711.
    const int pid = std::atoi(fields[4].c_str() + sizeof(kCommentPrefix) - 1);
    // Signal 0 only asks whether the process exists. Zero, which atoi gives for text without a
    // number, is excluded because kill would then address the caller's own process group.
    if (pid > 0 && ::kill(pid, 0) != 0) stale.push_back(fields[0]);
  }
  for (const std::string& name : stale) {
    std::fprintf(stderr, "vorsend-bench: removing account %s left by an earlier run\n",
                 name.c_str());
    Delete(name, scratch_dir);
  }
}

}  // namespace bench
