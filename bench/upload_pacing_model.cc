/*
 * Times an upload over loopback against a receiver with built-in pauses. The calling thread feeds
 * a file into the socket with sendfile while a second thread accepts that one connection, writes
 * what arrives to the scratch file and sleeps at fixed intervals. The two share only the listener
 * and a success flag, which is read after the join.
 */
#include "bench/upload_pacing_model.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "bench/metrics.h"
#include "tests/support/socket_io.h"

namespace bench {

using ftp_test::ConnectTcp;
using ftp_test::Fd;
using ftp_test::LoopbackAddress;
namespace {

constexpr size_t kChunkBytes = 65535;
constexpr int kChunksPerPause = 11;
constexpr int kPauseMs = 10;

// Receives to the end the way the server's upload loop does.
void PacedReceive(int listener, const std::string& scratch_file, bool* ok) {
  Fd connection(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  Fd file(::open(scratch_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!connection.valid() || !file.valid()) return;
  std::vector<char> chunk(kChunkBytes);
  // Counting from 1 puts the first pause after the eleventh receive. A short receive counts as a
  // whole chunk, so a pause can come before 720,885 bytes have arrived.
  for (uint64_t chunks = 1;; ++chunks) {
    const ssize_t n = ::recv(connection.get(), chunk.data(), chunk.size(), 0);
    if (n < 0) return;
    if (n == 0) break;
    if (::write(file.get(), chunk.data(), n) != n) return;
    if (chunks % kChunksPerPause == 0) {
      ::fdatasync(file.get());
      std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
    }
  }
  ::fdatasync(file.get());
  *ok = true;
}

}  // namespace

// 11 * 65535 = 720,885 bytes per 0.010 s, about 72 million bytes a second. The 0.010 is kPauseMs
// in seconds, so change both together.
double NominalUploadCeiling() { return kChunksPerPause * kChunkBytes / kMegabyte / 0.010; }

double MeasureUploadCeiling(const std::string& source, uint64_t bytes,
                            const std::string& scratch_file) {
  Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Port 0 lets the kernel choose; getsockname then writes the chosen port back into address for
  // the connect below.
  sockaddr_in address = LoopbackAddress(0);
  socklen_t length = sizeof(address);
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener.get(), 1) != 0 ||
      ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return 0;
  }
  Fd file(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return 0;
  bool received = false;
  const auto start = std::chrono::steady_clock::now();
  std::thread receiver(PacedReceive, listener.get(), scratch_file, &received);
  std::string error;
  Fd data = ConnectTcp(address, 20000, &error);
  if (!data.valid()) ::shutdown(listener.get(), SHUT_RDWR);  // wakes the receiver's accept
  off_t offset = 0;
  while (data.valid() && static_cast<uint64_t>(offset) < bytes) {
    if (::sendfile(data.get(), file.get(), &offset, bytes - offset) <= 0) break;
  }
  // The close is what ends the receiver's loop; joining first would wait forever.
  data.Close();
  receiver.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::unlink(scratch_file.c_str());
  return received && static_cast<uint64_t>(offset) == bytes ? bytes / kMegabyte / seconds : 0;
}

}  // namespace bench
