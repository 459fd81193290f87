// What a measurement needs to know about one running server.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "bench/process_memory.h"
#include "tests/support/ftp_client.h"

namespace bench {

struct Target {
  std::string name;  // "vorsend", "vsftpd", "pure-ftpd": the column of the table
  uint16_t port = 0;
  // The login of every figure but the account one (a peer without anonymous logins: its account).
  ftp_test::Credentials anonymous{"anonymous", "bench@example.com"};
  std::optional<ftp_test::Credentials>
      account;                   // none: the account figure is skipped, with `no_account`
  std::string no_account;        // why there is no account
  std::string account_hash;      // the password hash the server checks for `account`
  std::string upload_directory;  // the host path where this server's uploads land
  std::function<MemoryFigures()> memory;
};

}  // namespace bench
