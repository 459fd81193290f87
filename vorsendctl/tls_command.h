// vorsendctl tls: the certificate of FTP over TLS in the device directory. `show` (the default)
// prints its subject, issuer, dates and SHA-256 fingerprint; `new` makes a fresh self-signed pair;
// `import CERT KEY` takes an administrator's chain and key, checked to match (a renewal hook calls
// it). A running vorsendd is told to reload, which reads the pair again.
//
// Thread contract: the main thread alone.
#pragma once

#include "vorsendctl/command_line.h"

int RunTls(const CtlCommandLine& line);

// With FTP over TLS on and a certificate in place: the status line with its fingerprint.
void SayTlsStatus();
