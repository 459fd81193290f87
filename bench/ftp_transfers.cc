/*
 * Moves one file or listing per call over a fresh passive data connection and times it. Retrieve,
 * List and Store share one sequence: OpenData, StartTransfer, the bytes, closing the data
 * connection, FinishTransfer. The clock starts after the connection is made and stops after the
 * final reply, so PASV and the connect are not in the seconds.
 */
#include "bench/ftp_transfers.h"

#include <errno.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TransferResult Failure(std::string what) {
  TransferResult r;
  r.error = std::move(what);
  return r;
}

// PASV and the data connection, made before the command as clients do.
bool OpenData(FtpClient& client, Fd* data, std::string* error) {
  sockaddr_in address;
  Reply reply;
  if (!client.Passive(&address, &reply)) {
    *error = "PASV: " + reply.Describe();
    return false;
  }
  *data = ConnectTcp(address, FtpClient::kTimeoutMs, error);
  if (!data->valid()) *error = "data connection: " + *error;
  return data->valid();
}

// Sends `command` and waits for the preliminary 150/125.
bool StartTransfer(FtpClient& client, const std::string& command, std::string* error) {
  const Reply r = client.Command(command);
  if (r.Is(150) || r.Is(125)) return true;
  *error = command.substr(0, 4) + ": " + r.Describe();
  return false;
}

// Reads the next reply on the control connection, so it belongs after a successful StartTransfer
// and the end of the data. The first four characters of the command name the step: "STOR a.bin"
// gives "STOR end: ...".
bool FinishTransfer(FtpClient& client, const std::string& command, std::string* error) {
  const Reply r = client.ReadReply();
  if (r.Is(226)) return true;
  *error = command.substr(0, 4) + " end: " + r.Describe();
  return false;
}

// Returns the bytes received until the peer closes, or -1 on an error other than an interrupted
// call. It counts newlines, so a last line without one is not counted, and it adds to *lines
// without resetting it.
int64_t ReceiveCountingLines(int fd, uint64_t* lines) {
  char buffer[1 << 16];
  int64_t total = 0;
  while (true) {
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) return total;
    for (ssize_t i = 0; i < n; ++i) *lines += buffer[i] == '\n';
    total += n;
  }
}

}  // namespace

TransferResult Retrieve(FtpClient& client, std::string_view path, uint64_t expected_bytes) {
  TransferResult r;
  Fd data;
  if (!OpenData(client, &data, &r.error)) return r;
  const std::string command = "RETR " + std::string(path);
  const auto start = Clock::now();
  if (!StartTransfer(client, command, &r.error)) return r;
  const int64_t received = DrainToEnd(data.get());
  data.Close();
  if (!FinishTransfer(client, command, &r.error)) return r;
  r.seconds = SecondsSince(start);
  // Checked only after the final reply has been read; otherwise that reply would stay queued and
  // be taken for the answer to the next command.
  if (received < 0) return Failure("RETR: data connection failed");
  r.bytes = static_cast<uint64_t>(received);
  // A 226 alone is not enough: a file cut short or too long would give a false rate. Failure
  // builds a new result, so the time measured so far is dropped.
  if (r.bytes != expected_bytes) {
    return Failure("RETR: " + std::to_string(r.bytes) + " bytes instead of " +
                   std::to_string(expected_bytes));
  }
  r.ok = true;
  return r;
}

TransferResult List(FtpClient& client) {
  TransferResult r;
  Fd data;
  if (!OpenData(client, &data, &r.error)) return r;
  const std::string command = "LIST";
  const auto start = Clock::now();
  if (!StartTransfer(client, command, &r.error)) return r;
  const int64_t received = ReceiveCountingLines(data.get(), &r.lines);
  data.Close();
  if (!FinishTransfer(client, command, &r.error)) return r;
  r.seconds = SecondsSince(start);
  if (received < 0) return Failure("LIST: data connection failed");
  r.bytes = static_cast<uint64_t>(received);
  r.ok = true;
  return r;
}

TransferResult Store(FtpClient& client, std::string_view name, int source_fd, uint64_t size) {
  TransferResult r;
  Fd data;
  if (!OpenData(client, &data, &r.error)) return r;
  const std::string command = "STOR " + std::string(name);
  const auto start = Clock::now();
  if (!StartTransfer(client, command, &r.error)) return r;
  off_t offset = 0;
  while (static_cast<uint64_t>(offset) < size) {
    // sendfile advances offset by what it sent, so a partial send goes on from there. The file
    // position of source_fd is neither used nor moved.
    const ssize_t n = ::sendfile(data.get(), source_fd, &offset, size - offset);
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 means the source ended before size bytes; without this check the loop would
    // spin for ever.
    if (n <= 0) {
      data.Close();
      // Takes the server's closing reply off the control connection; its content doesn't matter,
      // as the transfer has already failed.
      client.ReadReply();
      return Failure("STOR: data connection failed after " + std::to_string(offset) + " bytes");
    }
  }
  data.Close();  // an orderly close ends the upload
  if (!FinishTransfer(client, command, &r.error)) return r;
  r.seconds = SecondsSince(start);
  r.bytes = size;
  r.ok = true;
  return r;
}

}  // namespace bench
