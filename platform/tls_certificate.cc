#include "platform/tls_certificate.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/device.h"
#include "platform/tls_fingerprint.h"

namespace platform {
namespace {

constexpr long kValidDays = 3650;

struct FreeKey {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct FreeCert {
  void operator()(X509* c) const { X509_free(c); }
};
struct FreeBio {
  void operator()(BIO* b) const { BIO_free(b); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, FreeKey>;
using CertPtr = std::unique_ptr<X509, FreeCert>;
using BioPtr = std::unique_ptr<BIO, FreeBio>;

std::string OpenSslError() {
  const unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "no detail";
  char buffer[256];
  ERR_error_string_n(e, buffer, sizeof(buffer));
  return buffer;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Root writing into a device directory that another user owns (vorsendctl --system, for the
// service's own user) makes what it writes that user's, as the hive is: else the service could
// not read its own key. False with errno.
bool GiveToOwnerOf(int fd, const std::string& directory) {
  struct stat dir;
  if (geteuid() != 0 || stat(directory.c_str(), &dir) != 0 || dir.st_uid == 0) return true;
  return fchown(fd, dir.st_uid, dir.st_gid) == 0;
}

// Writes `text` to the new file `path`, inside a pair's folder being made (which alone keeps a
// half-written file from any reader), with `mode`, owned as GiveToOwnerOf says for the device
// directory above that folder.
bool WriteNewFile(const std::string& path, const std::string& text, mode_t mode,
                  std::string* error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  bool ok = fchmod(fd, mode) == 0 && GiveToOwnerOf(fd, FolderOf(FolderOf(path)));
  while (ok && done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    if (n > 0) done += static_cast<size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  if (!ok) *error = path + ": " + std::strerror(errno);
  close(fd);
  return ok;
}

// ".new-" and 16 random hex digits: the mark of a file or folder being written.
std::string NewSuffix() {
  unsigned char random[8];
  RAND_bytes(random, sizeof(random));
  char suffix[32];
  std::snprintf(suffix, sizeof(suffix), ".new-%02x%02x%02x%02x%02x%02x%02x%02x", random[0],
                random[1], random[2], random[3], random[4], random[5], random[6], random[7]);
  return suffix;
}

bool IsNewSuffix(const std::string& name, const std::string& stem) {
  if (name.size() != stem.size() + 21 || name.compare(0, stem.size(), stem) != 0 ||
      name.compare(stem.size(), 5, ".new-") != 0)
    return false;
  for (size_t i = stem.size() + 5; i < name.size(); ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i])) ||
        std::isupper(static_cast<unsigned char>(name[i])))
      return false;
  return true;
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether this process may take away what it finds at `st`: its own, or as root the device
// directory's owner's (root's writes there are that owner's).
bool OursToRemove(const struct stat& st, const struct stat& parent) {
  return st.st_uid == geteuid() || (geteuid() == 0 && st.st_uid == parent.st_uid);
}

// Empties a folder of the pair that a write left or replaced: its regular files, nothing else
// (a folder that holds anything more is left as it is).
void RemovePairFolder(int parent_fd, const std::string& name) {
  const int fd = openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  // A write under way holds its folder's lock until the folder has its final name.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return;
  }
  if (DIR* dir = fdopendir(dup(fd))) {
    while (const dirent* e = readdir(dir)) {
      struct stat st;
      if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        unlinkat(fd, e->d_name, 0);
    }
    closedir(dir);
  }
  unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR);
  close(fd);
}

// Puts a new pair in place as one: both files are written into a new folder beside the pair's
// folder, which then takes the folder's name (exchanged with the old one, which is emptied). A
// process killed at any point leaves the old pair or the new one whole, never one file of each;
// what it leaves beside them is removed by the next RemoveLeftPairWrites.
bool PutPair(const CertificatePaths& paths, const std::string& key_text,
             const std::string& cert_text, std::string* error) {
  const std::string folder = FolderOf(paths.cert);
  const std::string parent = FolderOf(folder);
  const std::string staging = folder + NewSuffix();
  if (mkdir(staging.c_str(), 0700) != 0) {
    *error = staging + ": " + std::strerror(errno);
    return false;
  }
  const int fd = open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  bool ok = fd >= 0 && flock(fd, LOCK_EX) == 0 && GiveToOwnerOf(fd, parent);
  if (!ok) *error = staging + ": " + std::strerror(errno);
  ok = ok && WriteNewFile(staging + "/" + BaseOf(paths.key), key_text, 0600, error) &&
       WriteNewFile(staging + "/" + BaseOf(paths.cert), cert_text, 0644, error) && fsync(fd) == 0;
  if (ok) {
    const bool replaced = renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, folder.c_str(),
                                    Exists(folder) ? RENAME_EXCHANGE : RENAME_NOREPLACE) == 0;
    if (!replaced) *error = folder + ": " + std::strerror(errno);
    ok = replaced;
  }
  // After the exchange the staging name holds the old pair; on failure, the new one.
  const int parent_fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) close(fd);
  if (parent_fd >= 0) {
    RemovePairFolder(parent_fd, BaseOf(staging));
    fsync(parent_fd);
    close(parent_fd);
  }
  return ok;
}

std::string PemOfKey(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  std::string text(data, static_cast<size_t>(n));
  OPENSSL_cleanse(data, static_cast<size_t>(n));
  return text;
}

std::string PemOfChain(X509* first, BIO* rest_from) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), first);
  if (rest_from != nullptr) {
    while (X509* more = PEM_read_bio_X509(rest_from, nullptr, nullptr, nullptr)) {
      PEM_write_bio_X509(bio.get(), more);
      X509_free(more);
    }
    ERR_clear_error();  // the end of the file reads as an error
  }
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

bool AddExtension(X509* cert, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

std::string TimeText(const ASN1_TIME* t) {
  struct tm fields = {};
  if (ASN1_TIME_to_tm(t, &fields) != 1) return "?";
  char text[40];
  std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S UTC", &fields);
  return text;
}

std::string NameText(const X509_NAME* name) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

CertPtr ReadFirstCertificate(const std::string& path, std::string* error) {
  BioPtr bio(BIO_new_file(path.c_str(), "r"));
  if (!bio) {
    *error = path + ": " + std::strerror(errno);
    ERR_clear_error();
    return nullptr;
  }
  CertPtr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (!cert) *error = path + ": no PEM certificate in it (" + OpenSslError() + ")";
  return cert;
}

KeyPtr ReadKey(const std::string& path, std::string* error) {
  BioPtr bio(BIO_new_file(path.c_str(), "r"));
  if (!bio) {
    *error = path + ": " + std::strerror(errno);
    ERR_clear_error();
    return nullptr;
  }
  KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!key) *error = path + ": no PEM private key in it (" + OpenSslError() + ")";
  return key;
}

}  // namespace

CertificatePaths DeviceCertificatePaths() {
  const std::string folder = DeviceDirectory() + "/tls";
  return {folder + "/cert.pem", folder + "/key.pem"};
}

void RemoveLeftPairWrites(const CertificatePaths& paths) {
  const std::string folder = FolderOf(paths.cert);
  const std::string parent = FolderOf(folder);
  const int parent_fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd < 0) return;
  struct stat parent_st;
  DIR* dir = fstat(parent_fd, &parent_st) == 0 ? fdopendir(dup(parent_fd)) : nullptr;
  if (dir != nullptr) {
    while (const dirent* e = readdir(dir)) {
      struct stat st;
      if (IsNewSuffix(e->d_name, BaseOf(folder)) &&
          fstatat(parent_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
          OursToRemove(st, parent_st))
        RemovePairFolder(parent_fd, e->d_name);
    }
    closedir(dir);
  }
  close(parent_fd);
  // What a kill left inside the pair's folder when its files were written one at a time, each
  // beside its name (the way of earlier versions).
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  if (DIR* inside = fdopendir(dup(fd))) {
    while (const dirent* e = readdir(inside)) {
      struct stat st;
      if ((IsNewSuffix(e->d_name, BaseOf(paths.key)) ||
           IsNewSuffix(e->d_name, BaseOf(paths.cert))) &&
          fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
          OursToRemove(st, parent_st))
        unlinkat(fd, e->d_name, 0);
    }
    closedir(inside);
  }
  close(fd);
}

CertificatePresence FindCertificateFiles(const CertificatePaths& paths) {
  RemoveLeftPairWrites(paths);
  const bool cert = Exists(paths.cert);
  const bool key = Exists(paths.key);
  if (cert && key) return CertificatePresence::kBoth;
  if (cert) return CertificatePresence::kOnlyCert;
  if (key) return CertificatePresence::kOnlyKey;
  return CertificatePresence::kNone;
}

bool MakeSelfSignedCertificate(const CertificatePaths& paths, const std::string& host,
                               const std::string& address, std::string* error) {
  KeyPtr key(EVP_EC_gen("P-256"));
  CertPtr cert(X509_new());
  if (!key || !cert) {
    *error = "cannot make a key: " + OpenSslError();
    return false;
  }
  unsigned char serial[16];
  RAND_bytes(serial, sizeof(serial));
  serial[0] &= 0x7F;  // a positive serial number
  BIGNUM* number = BN_bin2bn(serial, sizeof(serial), nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
  BN_free(number);
  X509_set_version(cert.get(), X509_VERSION_3);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_time_adj_ex(X509_getm_notAfter(cert.get()), static_cast<int>(kValidDays), 0, nullptr);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(host.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  std::string alt = "DNS:" + host;
  in6_addr parsed;
  if (!address.empty() && (inet_pton(AF_INET, address.c_str(), &parsed) == 1 ||
                           inet_pton(AF_INET6, address.c_str(), &parsed) == 1))
    alt += ",IP:" + address;
  const bool extended = AddExtension(cert.get(), NID_subject_alt_name, alt) &&
                        AddExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE") &&
                        AddExtension(cert.get(), NID_key_usage, "critical,digitalSignature") &&
                        AddExtension(cert.get(), NID_ext_key_usage, "serverAuth") &&
                        AddExtension(cert.get(), NID_subject_key_identifier, "hash");
  if (!extended || X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
    *error = "cannot make the certificate: " + OpenSslError();
    return false;
  }
  return PutPair(paths, PemOfKey(key.get()), PemOfChain(cert.get(), nullptr), error);
}

bool ReadCertificateInfo(const std::string& cert_path, CertificateInfo* info, std::string* error) {
  CertPtr cert = ReadFirstCertificate(cert_path, error);
  if (!cert) return false;
  info->subject = NameText(X509_get_subject_name(cert.get()));
  info->issuer = NameText(X509_get_issuer_name(cert.get()));
  info->not_before = TimeText(X509_get0_notBefore(cert.get()));
  info->not_after = TimeText(X509_get0_notAfter(cert.get()));
  info->fingerprint = CertificateFingerprint(cert.get());
  return true;
}

bool CheckCertificatePair(const std::string& cert_path, const std::string& key_path,
                          std::string* error) {
  CertPtr cert = ReadFirstCertificate(cert_path, error);
  if (!cert) return false;
  KeyPtr key = ReadKey(key_path, error);
  if (!key) return false;
  if (X509_check_private_key(cert.get(), key.get()) != 1) {
    ERR_clear_error();
    *error = key_path + " is not the key of " + cert_path;
    return false;
  }
  return true;
}

bool ImportCertificatePair(const std::string& cert_path, const std::string& key_path,
                           const CertificatePaths& to, std::string* error) {
  if (!CheckCertificatePair(cert_path, key_path, error)) return false;
  BioPtr bio(BIO_new_file(cert_path.c_str(), "r"));
  CertPtr first(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  KeyPtr key = ReadKey(key_path, error);
  if (!first || !key) {
    if (error->empty()) *error = cert_path + ": cannot be read again";
    return false;
  }
  const std::string chain = PemOfChain(first.get(), bio.get());
  return PutPair(to, PemOfKey(key.get()), chain, error);
}

}  // namespace platform
