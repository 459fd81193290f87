#include "server/tls_setup.h"

#include <utility>

#include "platform/net_address.h"
#include "platform/tls_certificate.h"
#include "platform/tls_server.h"
#include "platform/wide_string.h"
#include "server/served_address.h"
#include "server/settings.h"

namespace {

bool MakeCertificate(TlsSetup* setup, const platform::CertificatePaths& paths) {
  const std::string host = platform::HostName();
  const std::string address = platform::WideToUtf8(ServedAddressText());
  if (!platform::MakeSelfSignedCertificate(paths, host, address, &setup->problem)) return false;
  setup->log.push_back(u"made a self-signed TLS certificate for " + platform::Utf8ToWide(host) +
                       u" (" + platform::Utf8ToWide(address) + u") in " +
                       platform::Utf8ToWide(paths.cert));
  return true;
}

TlsSetup Refused(TlsSetup setup, std::string problem) {
  setup.ok = false;
  setup.problem = std::move(problem);
  return setup;
}

}  // namespace

TlsSetup SetUpTls() {
  TlsSetup setup;
  if (LoadSetting(ServerSettings.tls) == 0) {
    platform::UnloadTlsServer();
    return setup;
  }
  const platform::CertificatePaths paths = platform::DeviceCertificatePaths();
  switch (platform::FindCertificateFiles(paths)) {
    case platform::CertificatePresence::kNone:
      if (!MakeCertificate(&setup, paths)) {
        std::string problem = setup.problem;
        return Refused(std::move(setup), std::move(problem));
      }
      break;
    case platform::CertificatePresence::kOnlyCert:
      return Refused(std::move(setup),
                     paths.cert + " has no key beside it: " + paths.key + " is missing");
    case platform::CertificatePresence::kOnlyKey:
      return Refused(std::move(setup),
                     paths.key + " has no certificate beside it: " + paths.cert + " is missing");
    case platform::CertificatePresence::kBoth:
      break;
  }
  std::string problem;
  if (!platform::LoadTlsServer(paths.cert, paths.key, &problem)) {
    return Refused(std::move(setup), std::move(problem));
  }
  setup.log.push_back(u"TLS certificate SHA-256 fingerprint " +
                      platform::Utf8ToWide(platform::TlsServerFingerprint()));
  // Which path a protected download takes, found at run time.
  const bool kernel_tls = platform::KernelTlsOffered();
  platform::SetTlsSendPath(platform::ChooseTlsSendPath(kernel_tls));
  setup.log.push_back(TlsSendPathLine(platform::CurrentTlsSendPath(), kernel_tls));
  if (LoadSetting(ServerSettings.tlsreuse) == 0) {
    setup.log.push_back(
        u"warning: tlsreuse is 0: a protected data connection need not resume its control "
        u"connection's TLS session");
  }
  return setup;
}

std::u16string TlsSendPathLine(platform::TlsSendPath path, bool kernel_offers_tls) {
  if (path == platform::TlsSendPath::kKernelSendfile) {
    return u"TLS transfers: kernel TLS and SSL_sendfile (the kernel offers kernel TLS; a "
           u"connection whose keys it does not take uses SSL_write from a reused buffer)";
  }
  return kernel_offers_tls ? u"TLS transfers: SSL_write from a reused buffer (the kernel offers "
                             u"kernel TLS, which this OpenSSL cannot drive)"
                           : u"TLS transfers: SSL_write from a reused buffer (this kernel offers "
                             u"no kernel TLS)";
}

void LogTlsSetup(LogTarget* log, const TlsSetup& setup) {
  for (const std::u16string& line : setup.log) LogMessage(log, u"%s", line);
}
