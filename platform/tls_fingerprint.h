// The SHA-256 fingerprint of a certificate, as `openssl x509 -noout -fingerprint -sha256` writes
// it: upper-case hex pairs joined by colons.
//
// Thread contract: pure function.
#pragma once

#include <openssl/x509.h>

#include <string>

namespace platform {

// Empty when `certificate` is null.
std::string CertificateFingerprint(const X509* certificate);

}  // namespace platform
