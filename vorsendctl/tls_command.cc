/*
 * Shows or replaces the certificate and key in the device directory. RunTls checks the operands
 * and hands over to Show, which only reads, or to Replace, which works between HiveChange::Begin
 * and Commit, so that the files change while the directory is held and a running vorsendd is told
 * to reload afterwards. Refuse reports a reason and gives the failing status, so callers return
 * its result directly. SayTlsStatus stands apart: it loads the hive itself and prints one line or
 * nothing.
 */
#include "vorsendctl/tls_command.h"

#include <cstdio>
#include <string>

#include "platform/net_address.h"
#include "platform/program_face.h"
#include "platform/tls_certificate.h"
#include "platform/wide_string.h"
#include "server/served_address.h"
#include "server/settings.h"
#include "vorsendctl/hive.h"

namespace {

constexpr int kDone = 0;
constexpr int kRefused = 1;

int Refuse(const std::string& why) {
  platform::ReportToOperator(why);
  return kRefused;
}

// Flushed at once: into a pipe or file, the lines that Show prints before it finds a mismatch
// would otherwise come out after the refusal.
void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Having neither file is a normal state and counts as done; one file without the other is a
// refusal, since half a pair cannot serve.
int Show(const platform::CertificatePaths& paths) {
  switch (platform::FindCertificateFiles(paths)) {
    case platform::CertificatePresence::kNone:
      Say("no certificate in " + paths.cert +
          ": vorsendd makes one at its next start with tls "
          "on, or: vorsendctl tls new");
      return kDone;
    case platform::CertificatePresence::kOnlyCert:
      return Refuse(paths.cert + " has no key beside it: " + paths.key + " is missing");
    case platform::CertificatePresence::kOnlyKey:
      return Refuse(paths.key + " has no certificate beside it: " + paths.cert + " is missing");
    case platform::CertificatePresence::kBoth:
      break;
  }
  std::string error;
  platform::CertificateInfo info;
  if (!platform::ReadCertificateInfo(paths.cert, &info, &error)) return Refuse(error);
  Say("certificate " + paths.cert);
  Say("subject " + info.subject);
  Say("issuer " + info.issuer);
  Say("valid from " + info.not_before + " to " + info.not_after);
  Say("SHA-256 fingerprint " + info.fingerprint);
  // Checked last, so that the operator sees which certificate is in place even when the key does
  // not match it; the status is then still a refusal.
  if (!platform::CheckCertificatePair(paths.cert, paths.key, &error)) return Refuse(error);
  return kDone;
}

// Puts a pair in place while no one else changes the device directory, and has a running
// vorsendd read it.
int Replace(const CtlCommandLine& line, const platform::CertificatePaths& paths) {
  // RunTls has made the operands sure: no operand at all means "show" and never arrives here, and
  // "import" comes with exactly three, so indexes 1 and 2 exist.
  const bool import = line.operands[0] == "import";
  std::string error;
  // An administrator's pair is checked before anything is taken or changed.
  if (import && !platform::CheckCertificatePair(line.operands[1], line.operands[2], &error)) {
    return Refuse(error);
  }
  HiveChange change;
  // From here each early return lets the destructor of `change` release the locks. Begin also
  // loads the hive, which Commit needs: it saves the settings again although none was changed,
  // then tells vorsendd to reload.
  if (!change.Begin(&error)) return Refuse(error);
  const bool made =
      import ? platform::ImportCertificatePair(line.operands[1], line.operands[2], paths, &error)
             : platform::MakeSelfSignedCertificate(
                   paths, platform::HostName(), platform::WideToUtf8(ServedAddressText()), &error);
  if (!made) return Refuse(error);
  platform::CertificateInfo info;
  // Read from the file now in place, not from the operand, so the fingerprint reported is that of
  // the installed certificate.
  if (!platform::ReadCertificateInfo(paths.cert, &info, &error)) return Refuse(error);
  const std::string done = std::string(import ? "imported " : "made ") + paths.cert + " and " +
                           paths.key + "; SHA-256 fingerprint " + info.fingerprint;
  return change.Commit(done, &error) ? kDone : Refuse(error);
}

}  // namespace

int RunTls(const CtlCommandLine& line) {
  const platform::CertificatePaths paths = platform::DeviceCertificatePaths();
  const std::string action = line.operands.empty() ? "show" : line.operands[0];
  // The count includes the action itself: "import CERT KEY" makes 3, "show" and "new" make 1.
  const size_t needed = action == "import" ? 3 : 1;
  // Tested before the count, so that "tls foo bar" is refused for "foo" and not for its extra
  // argument.
  if (action != "show" && action != "new" && action != "import") {
    return Refuse("tls takes show, new or import CERT KEY, not " + platform::QuotedText(action));
  }
  // A bare "tls" has no operands and skips this test: its 0 would not equal the 1 that "show"
  // needs.
  if (!line.operands.empty() && line.operands.size() != needed) {
    return Refuse(action == "import" ? "tls import takes CERT and KEY"
                                     : "tls " + action + " takes no more arguments");
  }
  if (action == "show") return Show(paths);
  return Replace(line, paths);
}

void SayTlsStatus() {
  std::string problem;
  // The load must come first, as the tls value is read from the settings it fills. A problem here
  // or below is dropped without a word and no line is printed.
  if (!LoadCtlHive(&problem) || LoadSetting(ServerSettings.tls) == 0) return;
  const platform::CertificatePaths paths = platform::DeviceCertificatePaths();
  platform::CertificateInfo info;
  if (platform::FindCertificateFiles(paths) != platform::CertificatePresence::kBoth ||
      !platform::ReadCertificateInfo(paths.cert, &info, &problem)) {
    return;
  }
  // The value 0 has returned above; 2 reads as "required" and what remains as "offered".
  Say(std::string("FTP over TLS is ") +
      (LoadSetting(ServerSettings.tls) == 2 ? "required" : "offered") +
      "; TLS certificate SHA-256 fingerprint " + info.fingerprint);
}
