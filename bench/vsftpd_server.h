// The peer: vsftpd in the foreground on a high loopback port with a config file of ours,
// anonymous logins into a copy of the served tree, and (as root) a local account checked by PAM.
//
// Thread contract: Start and Stop from the main thread (Stop also from the cleanup thread).
#pragma once

#include <memory>
#include <string>

#include "bench/child_process.h"
#include "bench/system_account.h"
#include "bench/target.h"

namespace bench {

inline constexpr char kVsftpdPath[] = "/usr/sbin/vsftpd";

class VsftpdServer {
 public:
  // `work_dir` gets the config, the log and an empty directory for the sandbox; `served` is the
  // anonymous root (and the account's home). `account` may be null: no account figure then.
  bool Start(const std::string& vsftpd, const std::string& work_dir, const std::string& served,
             const SystemAccount* account, std::string* error);
  void Stop() { process_.Stop(); }
  const Target& target() const { return target_; }
  const std::string& version() const { return version_; }

 private:
  ChildProcess process_;
  Target target_;
  std::string version_;
};

}  // namespace bench
