// Control-connection figures: NOOP round trips, sessions per second, memory of idle sessions.
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "bench/metrics.h"
#include "tests/support/ftp_client.h"

namespace bench {

using ftp_test::Credentials;
using ftp_test::FtpClient;
using ftp_test::OpenSession;
using ftp_test::Reply;
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

Sample Failed(std::string error) {
  Sample s;
  s.error = std::move(error);
  return s;
}

// A greeting later than this means the connection waited in the kernel (a SYN dropped by a full
// accept queue is sent again after a second) or for a thread of the server.
constexpr double kSlowGreetingSeconds = 0.2;
// A session that gets no reply this long is counted as failed, so one lost connection cannot
// stretch the measurement.
constexpr int kSessionTimeoutMs = 3000;

struct SessionCounts {
  std::atomic<int> completed{0};
  std::atomic<int> failed{0};
  std::atomic<int> slow_greetings{0};
  std::atomic<int64_t> max_greeting_us{0};
  std::mutex error_mutex;
  std::string last_error;  // guarded by error_mutex
};

// Connections the kernel dropped because a listener's accept queue was full (all of this network
// namespace; during a measurement that is the server under test).
uint64_t ListenOverflows() {
  std::ifstream in("/proc/net/netstat");
  std::string names, values;
  while (std::getline(in, names) && std::getline(in, values)) {
    if (names.rfind("TcpExt:", 0) != 0) continue;
    std::istringstream n(names), v(values);
    std::string name, value;
    while (n >> name && v >> value) {
      if (name == "ListenOverflows") return std::stoull(value);
    }
  }
  return 0;
}

void NoteFailure(SessionCounts& counts, const std::string& error) {
  counts.failed.fetch_add(1);
  std::lock_guard<std::mutex> lock(counts.error_mutex);
  counts.last_error = error;
}

// One client thread: whole sessions (connect, greeting, login, QUIT) until the deadline.
void SessionLoop(const Target& t, const Credentials& who, Clock::time_point deadline,
                 SessionCounts& counts) {
  while (Clock::now() < deadline) {
    const auto start = Clock::now();
    FtpClient c;
    Reply r;
    if (!c.Connect(t.port, &r, kSessionTimeoutMs) || !r.Is(220)) {
      NoteFailure(counts, "greeting: " + r.Describe());
      c.Abandon();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    const int64_t greeting_us =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    if (greeting_us > kSlowGreetingSeconds * 1e6) counts.slow_greetings.fetch_add(1);
    int64_t seen = counts.max_greeting_us.load();
    while (greeting_us > seen && !counts.max_greeting_us.compare_exchange_weak(seen, greeting_us)) {
    }
    if (!c.Login(who, &r)) {
      NoteFailure(counts, "login: " + r.Describe());
      c.Abandon();
      continue;
    }
    r = c.Command("QUIT");
    c.Abandon();
    if (!r.Is(221)) {
      NoteFailure(counts, "QUIT: " + r.Describe());
      continue;
    }
    // A session still under way at the deadline counts neither as done nor in the time.
    if (Clock::now() <= deadline) counts.completed.fetch_add(1);
  }
}

}  // namespace

Sample MeasureNoop(const Target& t, const RunSettings& s) {
  FtpClient c;
  std::string error;
  if (!OpenSession(&c, t.port, t.anonymous, 3000, &error)) return Failed(error);
  for (int i = 0; i < 100; ++i) c.Command("NOOP");  // warm-up
  int64_t count = 0;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration<double>(s.noop_seconds);
  auto now = start;
  while (now < deadline) {
    for (int i = 0; i < 64; ++i) {
      const Reply r = c.Command("NOOP");
      if (!r.Is(200)) return Failed("NOOP: " + r.Describe());
    }
    count += 64;
    now = Clock::now();
  }
  c.Quit();
  Sample sample;
  sample.ok = true;
  sample.value = count / Seconds(now - start);
  return sample;
}

Sample MeasureSessions(const Target& t, const RunSettings& s, bool with_account) {
  if (with_account && !t.account) return Failed(t.no_account);
  const Credentials& who = with_account ? *t.account : t.anonymous;
  SessionCounts counts;
  const uint64_t overflows = ListenOverflows();
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(s.session_seconds));
  std::vector<std::thread> threads;
  for (int i = 0; i < s.session_threads; ++i) {
    threads.emplace_back(SessionLoop, std::cref(t), std::cref(who), deadline, std::ref(counts));
  }
  for (std::thread& th : threads) th.join();
  const double elapsed = Seconds(deadline - start);
  if (counts.completed == 0) return Failed(counts.last_error);
  Sample sample;
  sample.ok = true;
  sample.value = counts.completed / elapsed;
  sample.extra["failed sessions"] = counts.failed;
  sample.extra["greetings later than 0.2 s"] = counts.slow_greetings;
  sample.extra["slowest greeting s"] = counts.max_greeting_us / 1e6;
  sample.extra["listen queue overflows"] = static_cast<double>(ListenOverflows() - overflows);
  if (counts.failed > 0) sample.note = "last failed session: " + counts.last_error;
  return sample;
}

Sample MeasureIdleMemory(const Target& t, const RunSettings& s) {
  // Let sessions of the previous step finish so that they count in neither figure.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const MemoryFigures before = t.memory();
  if (!before.ok) return Failed("cannot read /proc/PID/smaps_rollup");
  std::vector<FtpClient> clients(s.idle_sessions);
  for (FtpClient& c : clients) {
    std::string error;
    if (!OpenSession(&c, t.port, t.anonymous, 3000, &error)) return Failed(error);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const MemoryFigures after = t.memory();
  for (FtpClient& c : clients) c.Quit();
  return MemoryGrowth(before, after);
}

}  // namespace bench
