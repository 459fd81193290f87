#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "bench/fixture_files.h"
#include "bench/peer_server.h"
#include "tests/support/socket_io.h"

namespace bench {

using ftp_test::FreeTcpPort;
namespace {

class VsftpdServer : public PeerServer {
 public:
  const char* name() const override { return "vsftpd"; }
  bool NeedsAccount() const override { return false; }
  bool Start(const std::string& vsftpd, const std::string& work_dir, const std::string& served,
             const SystemAccount* account, std::string* error) override;
};

bool VsftpdServer::Start(const std::string& vsftpd, const std::string& work_dir,
                         const std::string& served, const SystemAccount* account,
                         std::string* error) {
  target_ = Target{};
  target_.name = name();
  target_.port = FreeTcpPort();
  target_.upload_directory = served + "/" + kUploadDirectory;
  const bool root = ::geteuid() == 0;
  const std::string empty = work_dir + "/empty";
  std::filesystem::create_directories(empty);
  const std::string config = work_dir + "/vsftpd.conf";
  {
    std::ofstream c(config);
    c << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\n"
      << "listen_port=" << target_.port << "\n"
      << "background=NO\n"
      << "anonymous_enable=YES\nanon_root=" << served << "\n"
      << "anon_upload_enable=YES\nwrite_enable=YES\n"
      << "local_enable=" << (account != nullptr ? "YES" : "NO") << "\n"
      << "pasv_enable=YES\nmax_clients=0\nmax_per_ip=0\nxferlog_enable=NO\n"
      << "secure_chroot_dir=" << empty << "\n"
      << "pam_service_name=vsftpd\n";
    // The package's "ftp" user is not there when the package is only unpacked: anonymous
    // sessions run as our account instead, whose home is the served tree.
    if (account != nullptr) c << "ftp_username=" << account->credentials().user << "\n";
    // FTP over TLS for whoever asks, anonymous sessions too; plain sessions stay allowed for the
    // plain figures. Its data connections must resume the control session (its default
    // require_ssl_reuse). Its TLS 1.2 list defaults to DES-CBC3-SHA alone, which OpenSSL 3
    // refuses; TLS 1.3 uses OpenSSL's suites whatever the list says.
    if (!tls_cert_.empty()) {
      c << "ssl_enable=YES\nallow_anon_ssl=YES\nforce_local_logins_ssl=NO\n"
        << "force_local_data_ssl=NO\nrequire_ssl_reuse=YES\nssl_ciphers=HIGH\n"
        << "rsa_cert_file=" << tls_cert_ << "\nrsa_private_key_file=" << tls_key_ << "\n";
    }
    // Without root vsftpd can neither chroot nor change users: it serves as the launching user.
    if (!root) c << "run_as_launching_user=YES\n";
    if (!c) {
      *error = config + ": cannot write";
      return false;
    }
  }
  // vsftpd writes its start-up errors to descriptor 0: make that the log file.
  const std::string log = work_dir + "/vsftpd.log";
  if (!process_.Start({vsftpd, config}, {}, ChildIo{log, log}, error)) return false;
  std::string greeting;
  if (!AwaitGreeting(log, &greeting, error)) return false;
  // "220 (vsFTPd 3.0.3)"
  const size_t open = greeting.find('('), close = greeting.rfind(')');
  version_ = open != std::string::npos && close > open ? greeting.substr(open + 1, close - open - 1)
                                                       : greeting;
  if (account != nullptr) {
    target_.account = account->credentials();
    target_.account_hash = account->HashMethod() + " via PAM";
  } else {
    target_.no_account = root ? "no local account" : "not root: no local account was made";
  }
  return true;
}

}  // namespace

std::unique_ptr<PeerServer> MakeVsftpdServer() { return std::make_unique<VsftpdServer>(); }

}  // namespace bench
