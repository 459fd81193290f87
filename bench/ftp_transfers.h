// Transfers over PASV data connections on a logged-in FtpClient: RETR and LIST read to the end
// and discard, STOR sends a file with sendfile, so the client copies as little as possible.
//
// Thread contract: like FtpClient, one thread per client.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bench/ftp_client.h"

namespace bench {

struct TransferResult {
  bool ok = false;
  uint64_t bytes = 0;  // data bytes moved
  uint64_t lines = 0;  // LIST only: lines received
  double seconds = 0;  // from the command to its final reply
  std::string error;   // when !ok: which step failed and the server's reply
};

// PASV, connect, RETR path, data to the end, 226. Fails unless exactly `expected_bytes` arrive.
TransferResult Retrieve(FtpClient& client, std::string_view path, uint64_t expected_bytes);

// PASV, connect, LIST, data to the end (lines counted), 226.
TransferResult List(FtpClient& client);

// PASV, connect, STOR name, `size` bytes of the open file `source_fd` from offset 0, close, 226.
TransferResult Store(FtpClient& client, std::string_view name, int source_fd, uint64_t size);

}  // namespace bench
