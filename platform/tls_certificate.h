// The certificate of FTP over TLS in the device directory: `tls/cert.pem` (the chain, the
// server's certificate first) and `tls/key.pem` (its private key, mode 0600), outside the served
// tree. A first start makes a self-signed pair; an administrator's pair is imported, checked to
// match.
//
// Thread contract: called by one controlling thread (a program's start, reload, or command).
#pragma once

#include <string>

namespace platform {

struct CertificatePaths {
  std::string cert;
  std::string key;
};

// The pair's paths in the device directory.
CertificatePaths DeviceCertificatePaths();

enum class CertificatePresence { kNone, kBoth, kOnlyCert, kOnlyKey };
// Which of the pair's files are there, after RemoveLeftPairWrites.
CertificatePresence FindCertificateFiles(const CertificatePaths& paths);

// Removes what a write of the pair killed on its way left beside it (`tls.new-…` folders, one
// holding a private key; `key.pem.new-…` files): only this process's own (as root, also the
// device directory's owner's), never what a write under way holds.
void RemoveLeftPairWrites(const CertificatePaths& paths);

// Makes a self-signed pair: ECDSA P-256, SHA-256, valid 3650 days, CN `host`, subjectAltName the
// host name and the IPv4 `address`. The key is written mode 0600; the two files are put in
// place as one (a new folder of the pair exchanged with the old one). False with the reason in
// `*error`.
bool MakeSelfSignedCertificate(const CertificatePaths& paths, const std::string& host,
                               const std::string& address, std::string* error);

struct CertificateInfo {
  std::string subject;
  std::string issuer;
  std::string not_before;  // "2027-01-04 02:40:00 UTC"
  std::string not_after;
  std::string fingerprint;  // SHA-256, "AB:CD:..."
};
// Reads the first certificate of the PEM file `cert_path`.
bool ReadCertificateInfo(const std::string& cert_path, CertificateInfo* info, std::string* error);

// Checks that `cert_path` holds a PEM chain and `key_path` the private key of its first
// certificate. False with the reason.
bool CheckCertificatePair(const std::string& cert_path, const std::string& key_path,
                          std::string* error);

// Copies a checked pair into `to` (the key mode 0600, the two put in place as one).
bool ImportCertificatePair(const std::string& cert_path, const std::string& key_path,
                           const CertificatePaths& to, std::string* error);

}  // namespace platform
