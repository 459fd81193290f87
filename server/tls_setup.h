// The certificate of FTP over TLS at a program's start and at a reload: the device directory's
// pair, made self-signed at the first start that needs one, loaded, and its fingerprint logged.
//
// Thread contract: the controlling thread (a program's start or reload).
#pragma once

#include <string>

#include "eventlog/log_queue.h"

// With "tls" not 0: loads tls/cert.pem and tls/key.pem, making a self-signed pair when neither is
// there, and logs the fingerprint to `log`; with "tls" 0 no certificate is loaded. False with a
// one-line reason in `*problem` when the pair cannot serve (one of the two missing, unreadable,
// a key that does not match, or one that cannot be made): what was loaded before stays.
bool SetUpTls(LogTarget* log, std::string* problem);
