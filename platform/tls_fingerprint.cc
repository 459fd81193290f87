/*
 * Digests a certificate with SHA-256 and spells the bytes as text; a failed digest gives the same
 * empty string as a null certificate.
 */
#include "platform/tls_fingerprint.h"

#include <openssl/evp.h>

namespace platform {

std::string CertificateFingerprint(const X509* certificate) {
  if (certificate == nullptr) return "";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1) return "";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    if (i != 0) text.push_back(':');
    // The high four bits come first, so the byte 0x4F becomes "4F".
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 15]);
  }
  return text;
}

}  // namespace platform
