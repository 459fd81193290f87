// Transfers over PASV data connections on a logged-in FtpClient, the data connection made
// before the command as clients do. Two kinds:
// - measured (the benchmark): RETR and LIST read to the end and discard, STOR sends a file with
//   sendfile, so the client copies as little as possible;
// - checked (the load test): the bytes a download brings, uploads of given bytes, and transfers
//   the client breaks off with a reset.
//
// Thread contract: like FtpClient, one thread per client.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tests/support/ftp_client.h"

namespace ftp_test {

struct TransferResult {
  bool ok = false;
  uint64_t bytes = 0;  // data bytes moved
  uint64_t lines = 0;  // LIST only: lines received
  double seconds = 0;  // from the command to its final reply
  std::string error;   // when !ok: which step failed and the server's reply
};

// PASV, connect, RETR path, data to the end, 226. Fails unless exactly `expected_bytes` arrive.
TransferResult Retrieve(FtpClient& client, std::string_view path, uint64_t expected_bytes);

// PASV, connect, `command` (LIST, MLSD), data to the end (lines counted), 226.
TransferResult List(FtpClient& client, std::string_view command = "LIST");

// PASV, connect, STOR name, `size` bytes of the open file `source_fd` from offset 0, close, 226.
TransferResult Store(FtpClient& client, std::string_view name, int source_fd, uint64_t size);

// PASV, connect, `command` (RETR, LIST, NLST), the data into *out: the final reply, or the first
// one when it is not 150. Code 0 when the session broke.
Reply Download(FtpClient& client, std::string_view command, std::string* out);

// PASV, connect, STOR name, `content`: the final reply. With `drop_after` >= 0 the data
// connection is reset after that many bytes.
Reply Upload(FtpClient& client, std::string_view name, std::string_view content,
             long drop_after = -1);

// Starts RETR name and resets the data connection after the first chunk: the final reply.
Reply DropDownload(FtpClient& client, std::string_view name);

}  // namespace ftp_test
