#include "server/tls_setup.h"

#include "platform/net_address.h"
#include "platform/tls_certificate.h"
#include "platform/tls_server.h"
#include "platform/wide_string.h"
#include "server/settings.h"

namespace {

bool MakeCertificate(LogTarget* log, const platform::CertificatePaths& paths,
                     std::string* problem) {
  const std::string host = platform::HostName();
  const std::string address = platform::WideToUtf8(platform::DeviceAddressText());
  if (!platform::MakeSelfSignedCertificate(paths, host, address, problem)) return false;
  LogMessage(log, u"made a self-signed TLS certificate for %s (%s) in %s",
             platform::Utf8ToWide(host), platform::Utf8ToWide(address),
             platform::Utf8ToWide(paths.cert));
  return true;
}

}  // namespace

bool SetUpTls(LogTarget* log, std::string* problem) {
  if (LoadSetting(ServerSettings.tls) == 0) {
    platform::UnloadTlsServer();
    return true;
  }
  const platform::CertificatePaths paths = platform::DeviceCertificatePaths();
  switch (platform::FindCertificateFiles(paths)) {
    case platform::CertificatePresence::kNone:
      if (!MakeCertificate(log, paths, problem)) return false;
      break;
    case platform::CertificatePresence::kOnlyCert:
      *problem = paths.cert + " has no key beside it: " + paths.key + " is missing";
      return false;
    case platform::CertificatePresence::kOnlyKey:
      *problem = paths.key + " has no certificate beside it: " + paths.cert + " is missing";
      return false;
    case platform::CertificatePresence::kBoth:
      break;
  }
  if (!platform::LoadTlsServer(paths.cert, paths.key, problem)) return false;
  LogMessage(log, u"TLS certificate SHA-256 fingerprint %s",
             platform::Utf8ToWide(platform::TlsServerFingerprint()));
  if (LoadSetting(ServerSettings.tlsreuse) == 0) {
    LogMessage(log,
               u"warning: tlsreuse is 0: a protected data connection need not resume its "
               u"control connection's TLS session");
  }
  return true;
}
