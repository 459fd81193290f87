// A peer server the benchmark compares vorsendd with: a binary unpacked from its Debian package
// (scripts/fetch-bench-peers.sh), run in the foreground on a high loopback port with options of
// ours, as a child process of the benchmark.
//
// Thread contract: Start and Stop from the main thread (Stop also from the cleanup thread).
#pragma once

#include <memory>
#include <string>

#include "bench/child_process.h"
#include "bench/system_account.h"
#include "bench/target.h"

namespace bench {

class PeerServer {
 public:
  virtual ~PeerServer() = default;

  // The column of the table: "vsftpd", "pure-ftpd".
  virtual const char* name() const = 0;
  // True when the peer serves only local accounts, so that it cannot run without one.
  virtual bool NeedsAccount() const = 0;
  // True for a yardstick that is not a peer: shown beside them, never the one compared with.
  virtual bool Reference() const { return false; }
  // False for a figure it cannot take (the `--only` name of the figure).
  virtual bool Serves(const std::string& metric) const { return !metric.empty(); }
  // `binary` is the peer's program; `work_dir` gets its config and log; `served` is the tree it
  // serves (the anonymous root, and the home of `account`). `account` may be null.
  virtual bool Start(const std::string& binary, const std::string& work_dir,
                     const std::string& served, const SystemAccount* account,
                     std::string* error) = 0;

  // The certificate chain and key (PEM) FTP over TLS is offered with; none: no TLS. Before Start.
  void UseTlsPair(const std::string& cert, const std::string& key) {
    tls_cert_ = cert;
    tls_key_ = key;
  }

  void Stop() { process_.Stop(); }
  const Target& target() const { return target_; }
  const std::string& version() const { return version_; }

 protected:
  // After the process started: waits for its greeting on target_.port and measures its memory
  // with its children's; or stops it, and *error says why, with the end of `log`.
  bool AwaitGreeting(const std::string& log, std::string* greeting, std::string* error);

  ChildProcess process_;
  Target target_;
  std::string version_;
  std::string tls_cert_;
  std::string tls_key_;
};

// vsftpd: anonymous logins into `served`, and (as root) the local account checked by PAM.
std::unique_ptr<PeerServer> MakeVsftpdServer();
// pure-ftpd: local accounts only (-l unix -E), so every figure is taken on the account; root only.
std::unique_ptr<PeerServer> MakePureFtpdServer();
// vorsend-floor-ftpd (--floor): the least a server can do for the transfers and anonymous
// sessions, a yardstick of the machine's own cost per round trip; never the best peer.
std::unique_ptr<PeerServer> MakeFloorServer();

}  // namespace bench
