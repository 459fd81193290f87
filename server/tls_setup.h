// The certificate of FTP over TLS at a program's start and at a reload: the device directory's
// pair, made self-signed at the first start that needs one, loaded, and its fingerprint logged.
//
// Thread contract: the controlling thread (a program's start or reload).
#pragma once

#include <string>
#include <vector>

#include "eventlog/log_queue.h"
#include "platform/tls_server.h"

struct TlsSetup {
  bool ok = true;
  std::string problem;              // one line, when not ok
  std::vector<std::u16string> log;  // for the activity log: the pair made, the fingerprint
};

// With "tls" not 0: loads tls/cert.pem and tls/key.pem, making a self-signed pair when neither is
// there; with "tls" 0 no certificate is loaded. Not ok when the pair cannot serve (one of the two
// missing, unreadable, a key that does not match, or a pair that cannot be made): what was loaded
// before stays.
TlsSetup SetUpTls();

// The start's line naming the path protected downloads take.
std::u16string TlsSendPathLine(platform::TlsSendPath path, bool kernel_offers_tls);

// Writes the setup's lines to `log`.
void LogTlsSetup(LogTarget* log, const TlsSetup& setup);
