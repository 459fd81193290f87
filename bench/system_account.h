// A local system account for the peer's password-check figure: made with useradd and chpasswd
// (so the password is hashed the way the system hashes passwords), removed with userdel.
// Root only.
//
// Thread contract: Create and Remove from the main thread (Remove also from the cleanup thread).
#pragma once

#include <string>

#include "tests/support/ftp_client.h"

namespace bench {

class SystemAccount {
 public:
  // Creates the account with `home` as its home directory (not created, not removed by userdel).
  // `scratch_dir` holds the tools' input and output. False and *error on failure.
  bool Create(const std::string& home, const std::string& scratch_dir, std::string* error);
  void Remove();

  const ftp_test::Credentials& credentials() const { return credentials_; }
  // The hash in /etc/shadow, as "yescrypt ($y$)" or "SHA-512 crypt ($6$)".
  std::string HashMethod() const;

 private:
  ftp_test::Credentials credentials_;
  std::string scratch_dir_;
  bool created_ = false;
};

// Removes accounts that earlier runs made and could not remove (the run was killed): their
// comment names a process that no longer exists.
void RemoveStaleAccounts(const std::string& scratch_dir);

}  // namespace bench
