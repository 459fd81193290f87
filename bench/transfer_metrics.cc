// Data-connection figures: one large download, a large listing, many clients downloading at
// once, many small downloads on one session, one large upload.
#include <fcntl.h>
#include <unistd.h>

#include <barrier>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench/fixture_files.h"
#include "bench/metrics.h"
#include "tests/support/ftp_transfers.h"

namespace bench {

using ftp_test::FtpClient;
using ftp_test::List;
using ftp_test::OpenSession;
using ftp_test::Reply;
using ftp_test::Retrieve;
using ftp_test::Store;
using ftp_test::TransferResult;
namespace {

using Clock = std::chrono::steady_clock;

Sample Failed(std::string error) {
  Sample s;
  s.error = std::move(error);
  return s;
}

// A successful sample with its main value; MeasureList adds secondary figures to what it gets
// back.
Sample Figure(double value) {
  Sample s;
  s.ok = true;
  s.value = value;
  return s;
}

// A logged-in anonymous session, or *error.
bool Session(const Target& t, FtpClient* c, std::string* error) {
  return OpenSession(c, t.port, t.anonymous, 3000, error);
}

}  // namespace

Sample MeasureRetrieve(const Target& t, const RunSettings& s) {
  FtpClient c;
  std::string error;
  if (!Session(t, &c, &error)) return Failed(error);
  c.Command("TYPE I");
  const TransferResult r = Retrieve(c, kBigFile, s.big_bytes);
  // Sent before the result is examined, so the session is also ended in order after a failed
  // transfer.
  c.Quit();
  if (!r.ok) return Failed(r.error);
  return Figure(r.bytes / kMegabyte / r.seconds);
}

// The value is the time of one listing in seconds, so lower is better, unlike the rates of the
// other figures here. `command` is sent as the caller gives it.
Sample MeasureList(const Target& t, const RunSettings& s, const char* command) {
  FtpClient c;
  std::string error;
  if (!Session(t, &c, &error)) return Failed(error);
  const Reply cwd = c.Command(std::string("CWD ") + kManyDirectory);
  // Without this check a refused CWD would lead to timing the listing of some other directory.
  if (!cwd.Is(250)) return Failed("CWD: " + cwd.Describe());
  List(c, command);  // the first listing warms the directory caches; the second is timed
  const TransferResult r = List(c, command);
  c.Quit();
  if (!r.ok) return Failed(r.error);
  // A listing cut short would pass for a fast one. More lines than files are accepted, as a server
  // may add some: with 1000 files, 998 lines fail and 1002 pass.
  if (r.lines < static_cast<uint64_t>(s.many_files)) {
    return Failed(std::string(command) + ": " + std::to_string(r.lines) + " lines for " +
                  std::to_string(s.many_files) + " files");
  }
  Sample sample = Figure(r.seconds);
  sample.extra["lines"] = static_cast<double>(r.lines);
  sample.extra["bytes"] = static_cast<double>(r.bytes);
  return sample;
}

Sample MeasureParallel(const Target& t, const RunSettings& s) {
  const int n = s.parallel_clients;
  std::vector<FtpClient> clients(n);
  for (FtpClient& c : clients) {
    std::string error;
    if (!Session(t, &c, &error)) return Failed(error);
    c.Command("TYPE I");
  }
  // Each thread writes just the elements at its own index, and they are read after the joins, so
  // no lock is needed.
  std::vector<TransferResult> results(n);
  std::vector<Clock::time_point> ends(n);
  Clock::time_point start;
  // Every client has its session before the clock starts; then all ask at once.
  std::barrier sync(n, [&start]() noexcept { start = Clock::now(); });
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i) {
    // `i` is captured by value because the loop goes on changing it; the rest is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, i] {
      sync.arrive_and_wait();
      results[i] = Retrieve(clients[i], kParallelFile, s.parallel_bytes);
      ends[i] = Clock::now();
    });
  }
  for (std::thread& th : threads) th.join();
  Clock::time_point last = start;
  uint64_t bytes = 0;
  for (int i = 0; i < n; ++i) {
    clients[i].Quit();
    // One failed client fails the figure, since its missing bytes would lower the total.
    if (!results[i].ok) return Failed("client " + std::to_string(i) + ": " + results[i].error);
    bytes += results[i].bytes;
    if (ends[i] > last) last = ends[i];
  }
  // The total over the time from the common start to the slowest client's end: 4 clients with 100
  // MB each, the last done after 2 s, give 200 MB/s.
  return Figure(bytes / kMegabyte / std::chrono::duration<double>(last - start).count());
}

Sample MeasureSmallFiles(const Target& t, const RunSettings& s) {
  FtpClient c;
  std::string error;
  if (!Session(t, &c, &error)) return Failed(error);
  c.Command("TYPE I");
  const auto start = Clock::now();
  for (int i = 0; i < s.small_count; ++i) {
    const TransferResult r = Retrieve(c, kSmallFile, s.small_bytes);
    // The first failure ends the measurement; files are numbered from 1 in the message.
    if (!r.ok) return Failed("file " + std::to_string(i + 1) + ": " + r.error);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  c.Quit();
  return Figure(s.small_count / seconds);
}

Sample MeasureStore(const Target& t, const RunSettings& s, int round) {
  // Opened before the session, so an unreadable source fails without contacting the server. From
  // here on, results go into `sample` instead of being returned early, so that the descriptor is
  // closed and the upload directory emptied on each path.
  const int source = ::open(s.upload_source.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return Failed("cannot open " + s.upload_source);
  FtpClient c;
  std::string error;
  Sample sample;
  if (!Session(t, &c, &error)) {
    sample = Failed(error);
  } else {
    c.Command("TYPE I");
    // A refused CWD is turned into a failed TransferResult that carries the reply, so both cases
    // share the QUIT and the conversion below.
    const Reply cwd = c.Command(std::string("CWD ") + kUploadDirectory);
    // Each round writes a new name: the peer's anonymous user may not overwrite.
    const TransferResult r =
        cwd.Is(250) ? Store(c, "up-" + std::to_string(round) + ".bin", source, s.upload_bytes)
                    : TransferResult{false, 0, 0, 0, "CWD: " + cwd.Describe()};
    c.Quit();
    sample = r.ok ? Figure(r.bytes / kMegabyte / r.seconds) : Failed(r.error);
  }
  ::close(source);
  // Done after failures as well, since a broken transfer can leave part of a file behind.
  EmptyDirectory(t.upload_directory);
  return sample;
}

}  // namespace bench
