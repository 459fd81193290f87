#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "bench/fixture_files.h"
#include "bench/peer_server.h"
#include "tests/support/socket_io.h"

namespace bench {

using ftp_test::FreeTcpPort;
namespace {

// The first line of its help, "pure-ftpd v1.0.50 [privsep]", without the brackets.
std::string Version(const std::string& pure_ftpd, const std::string& work_dir) {
  ChildIo io;
  io.output_path = work_dir + "/version.txt";
  std::string error;
  RunToEnd({pure_ftpd, "--help"}, io, &error);
  std::ifstream text(io.output_path);
  std::string line;
  std::getline(text, line);
  line = line.substr(0, line.find(" ["));
  return line.empty() ? "pure-ftpd" : line;
}

class PureFtpdServer : public PeerServer {
 public:
  const char* name() const override { return "pure-ftpd"; }
  bool NeedsAccount() const override { return true; }
  bool Start(const std::string& pure_ftpd, const std::string& work_dir, const std::string& served,
             const SystemAccount* account, std::string* error) override;
};

bool PureFtpdServer::Start(const std::string& pure_ftpd, const std::string& work_dir,
                           const std::string& served, const SystemAccount* account,
                           std::string* error) {
  target_ = Target{};
  target_.name = name();
  target_.port = FreeTcpPort();
  target_.upload_directory = served + "/" + kUploadDirectory;
  if (account == nullptr) {
    *error = "pure-ftpd: needs a local account (run as root)";
    return false;
  }
  // Local accounts checked against the system's password file (-l unix), no anonymous logins
  // (-E), IPv4 only, no name lookups (-H), 200 sessions, listings up to 20,000 entries 8 deep
  // (its default cuts a 10,000-file listing short), and upload permissions as vsftpd's (-U).
  const std::string listen = "127.0.0.1," + std::to_string(target_.port);
  const std::string log = work_dir + "/pure-ftpd.log";
  std::vector<std::string> command{pure_ftpd, "-S", listen, "-4",     "-l",  "unix",
                                   "-E",      "-c", "200",  "-C",     "200", "-L",
                                   "20000:8", "-H", "-U",   "133:022"};
  if (!tls_cert_.empty()) {
    // FTP over TLS offered beside plain sessions (--tls=1; 2 and 3 would refuse the plain
    // figures' sessions), from one PEM file holding the certificate and its key.
    const std::string pem = work_dir + "/pure-ftpd.pem";
    {
      std::ifstream cert(tls_cert_), key(tls_key_);
      std::ofstream out(pem);
      out << cert.rdbuf() << key.rdbuf();
      if (!out || !cert || !key) {
        *error = pem + ": cannot write";
        return false;
      }
    }
    command.insert(command.end(), {"--tls=1", "--certfile=" + pem});
  }
  if (!process_.Start(command, {}, ChildIo{"/dev/null", log}, error)) return false;
  std::string greeting;
  if (!AwaitGreeting(log, &greeting, error)) return false;
  version_ = Version(pure_ftpd, work_dir);
  target_.account = account->credentials();
  target_.account_hash = account->HashMethod() + " via the password file";
  target_.anonymous = *target_.account;
  return true;
}

}  // namespace

std::unique_ptr<PeerServer> MakePureFtpdServer() { return std::make_unique<PureFtpdServer>(); }

}  // namespace bench
