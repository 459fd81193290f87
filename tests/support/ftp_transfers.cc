#include "tests/support/ftp_transfers.h"

#include <errno.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>

namespace ftp_test {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Builds a fresh result, so bytes and seconds measured before the failure go back to zero.
TransferResult Failure(std::string what) {
  TransferResult r;
  r.error = std::move(what);
  return r;
}

// PASV and the data connection, made before the command as clients do.
bool OpenData(FtpClient& client, Fd* data, Reply* reply, std::string* error) {
  // Data sockets take over the client's timeout, so a stalled transfer gives up after the same
  // time as a stalled command.
  sockaddr_in address;
  if (!client.Passive(&address, reply)) {
    *error = "PASV: " + reply->Describe();
    return false;
  }
  *data = ConnectTcp(address, client.timeout_ms(), error);
  if (!data->valid()) *error = "data connection: " + *error;
  return data->valid();
}

bool OpenData(FtpClient& client, Fd* data, std::string* error) {
  Reply unused;
  return OpenData(client, data, &unused, error);
}

// The data connection already exists when the command is sent, so a server may answer with either
// code.
bool IsPreliminary(const Reply& r) { return r.Is(150) || r.Is(125); }

// Sends `command` and waits for the preliminary 150/125.
bool StartTransfer(FtpClient& client, const std::string& command, std::string* error) {
  const Reply r = client.Command(command);
  if (IsPreliminary(r)) return true;
  *error = command.substr(0, 4) + ": " + r.Describe();
  return false;
}

// Valid only after StartTransfer succeeded and the data ended: it reads the command's second
// reply. The first four letters label the error, as in "RETR end: 426 ...".
bool FinishTransfer(FtpClient& client, const std::string& command, std::string* error) {
  const Reply r = client.ReadReply();
  if (r.Is(226)) return true;
  *error = command.substr(0, 4) + " end: " + r.Describe();
  return false;
}

// Adds to *lines instead of setting it, so the caller starts it at zero. Only line feeds count:
// "a\r\nb" adds 1. Returns the byte total, or -1 when recv fails or times out.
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

// PASV, connect, the command and its first reply. False (with *reply the reply to return) when
// the transfer does not start; code 0 when there is no data connection.
bool BeginChecked(FtpClient& client, std::string_view command, Fd* data, Reply* reply) {
  std::string error;
  // PASV may have succeeded with 227 before the connect failed. Replacing that reply with code 0
  // keeps callers from taking it for the answer to their command.
  if (!OpenData(client, data, reply, &error)) {
    *reply = Reply{0, error};
    return false;
  }
  *reply = client.Command(command);
  if (IsPreliminary(*reply)) return true;
  // A transfer given up is broken off with a reset. When the reply was only late, the server still
  // runs the command, and to an upload an orderly close is its end: it would store an empty file.
  CloseWithReset(*data);
  return false;
}

}  // namespace

TransferResult Retrieve(FtpClient& client, std::string_view path, uint64_t expected_bytes) {
  TransferResult r;
  Fd data;
  if (!OpenData(client, &data, &r.error)) return r;
  const std::string command = "RETR " + std::string(path);
  // The clock starts once the data connection stands, so PASV and the connect are not part of the
  // measured time.
  const auto start = Clock::now();
  if (!StartTransfer(client, command, &r.error)) return r;
  const int64_t received = DrainToEnd(data.get());
  data.Close();
  if (!FinishTransfer(client, command, &r.error)) return r;
  r.seconds = SecondsSince(start);
  // Judged only after the final reply has been read, which keeps the control connection in step
  // for the next transfer.
  if (received < 0) return Failure("RETR: data connection failed");
  r.bytes = static_cast<uint64_t>(received);
  if (r.bytes != expected_bytes) {
    return Failure("RETR: " + std::to_string(r.bytes) + " bytes instead of " +
                   std::to_string(expected_bytes));
  }
  r.ok = true;
  return r;
}

TransferResult List(FtpClient& client, std::string_view listing) {
  TransferResult r;
  Fd data;
  if (!OpenData(client, &data, &r.error)) return r;
  const std::string command(listing);
  const auto start = Clock::now();
  if (!StartTransfer(client, command, &r.error)) return r;
  const int64_t received = ReceiveCountingLines(data.get(), &r.lines);
  data.Close();
  if (!FinishTransfer(client, command, &r.error)) return r;
  r.seconds = SecondsSince(start);
  if (received < 0) return Failure(command + ": data connection failed");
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
  // sendfile may move less than asked and advances offset itself, so the loop continues from
  // there. Because offset is passed, the file position of source_fd does not move and the same
  // descriptor can serve repeated uploads.
  while (static_cast<uint64_t>(offset) < size) {
    const ssize_t n = ::sendfile(data.get(), source_fd, &offset, size - offset);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before size bytes; without this test the loop would never finish.
    if (n <= 0) {
      data.Close();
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

Reply Download(FtpClient& client, std::string_view command, std::string* out) {
  Fd data;
  Reply reply;
  if (!BeginChecked(client, command, &data, &reply)) return reply;
  // Bytes are appended to what *out already holds. A broken data connection is not reported here;
  // the final reply has to show it.
  ReceiveAll(data.get(), out);
  data.Close();
  return client.ReadReply();
}

Reply Upload(FtpClient& client, std::string_view name, std::string_view content, long drop_after) {
  Fd data;
  Reply reply;
  if (!BeginChecked(client, "STOR " + std::string(name), &data, &reply)) return reply;
  // With content "abcdef", -1 sends all six bytes and closes in order, 2 sends "ab" and resets,
  // and 0 resets without sending data.
  const size_t n = drop_after >= 0 ? static_cast<size_t>(drop_after) : content.size();
  const bool sent = SendAll(data.get(), content.data(), n);
  // A failed send is reset too, since an orderly close would tell the server that the shortened
  // file is complete.
  if (drop_after >= 0 || !sent) {
    CloseWithReset(data);
  } else {
    data.Close();
  }
  return client.ReadReply();
}

Reply DropDownload(FtpClient& client, std::string_view name) {
  Fd data;
  Reply reply;
  if (!BeginChecked(client, "RETR " + std::string(name), &data, &reply)) return reply;
  char chunk[4096];
  ssize_t n;
  // One recv is enough to wait until data flows, or until the stream ends or fails. It takes at
  // most 4096 bytes, and the rest is abandoned by the reset.
  do {
    n = ::recv(data.get(), chunk, sizeof(chunk), 0);
  } while (n < 0 && errno == EINTR);
  CloseWithReset(data);
  return client.ReadReply();
}

}  // namespace ftp_test
