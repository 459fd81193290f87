// FTP-over-TLS figures, every session TLS 1.3: one large download over PROT P, whole sessions
// with AUTH TLS, the memory of idle TLS sessions, many small downloads on one session (each data
// connection a resumed handshake).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/fixture_files.h"
#include "bench/ftps_client.h"
#include "bench/metrics.h"

namespace bench {

using ftp_test::TransferResult;
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTimeoutMs = 3000;

Sample Failed(std::string error) {
  Sample s;
  s.error = std::move(error);
  return s;
}

// One client context for the whole run: TLS 1.3 only, OpenSSL's suites in its order.
platform::TlsClientContext* Context() {
  // The SessionLoop threads come here at the same time, so call_once lets one of them build the
  // context while the others wait. A failed attempt is not repeated: later calls print the stored
  // error again and return null.
  static std::once_flag once;
  static platform::TlsClientContextPtr context;
  static std::string error;
  std::call_once(once, [] {
    context = platform::NewTlsClientContext(platform::TlsClientVersion::kTls13, &error);
  });
  if (!context) std::fprintf(stderr, "vorsend-bench: no TLS client context: %s\n", error.c_str());
  return context.get();
}

// A logged-in session with PROT P, or *error.
bool ProtectedSession(const Target& t, FtpsClient* c, std::string* error) {
  // The steps run in this order and stop at the first that fails, so *error tells of that step.
  return c->Open(t.port, kTimeoutMs, error) && c->Login(t.anonymous, error) && c->Protect(error);
}

// What the server chose, for the notes.
std::string Chosen(const FtpsClient& c) {
  std::string text = "control " + c.description();
  if (!c.data_description().empty()) text += ", data " + c.data_description();
  // Nothing is added when the count is 0, so a note without this part means that the client
  // counted no such connection.
  if (c.fresh_data_sessions() > 0) {
    text += ", " + std::to_string(c.fresh_data_sessions()) + " data connections not resumed";
  }
  return text;
}

// Shared by all threads of one MeasureTlsSessions call. The strings are read there without the
// lock, which is sound because the threads have been joined by then.
struct SessionCounts {
  std::atomic<int> completed{0};
  std::atomic<int> failed{0};
  std::mutex error_mutex;
  std::string last_error;  // guarded by error_mutex
  std::string chosen;      // guarded by error_mutex
};

// One client thread: connect, AUTH TLS and the handshake, login, QUIT, until the deadline.
void SessionLoop(const Target& t, Clock::time_point deadline, SessionCounts& counts) {
  // The deadline is tested between sessions and does not interrupt one, so a thread can run past
  // it by the length of its last session.
  while (Clock::now() < deadline) {
    FtpsClient c(Context());
    std::string error;
    int greeting = 0;
    // No Protect here: these sessions open no data connection, so the figure covers the control
    // connection alone.
    bool ok = c.Open(t.port, kTimeoutMs, &error, &greeting) && c.Login(t.anonymous, &error);
    if (ok) {
      const ftp_test::Reply r = c.Command("QUIT");
      ok = r.Is(221);
      if (!ok) error = "QUIT: " + r.Describe();
    }
    {
      // Taken after successes too, since `chosen` is shared. It keeps the first successful
      // session's text, while last_error is overwritten by each failure.
      std::lock_guard<std::mutex> lock(counts.error_mutex);
      if (!ok) counts.last_error = error;
      if (ok && counts.chosen.empty()) counts.chosen = Chosen(c);
    }
    c.Abandon();
    if (!ok) {
      counts.failed.fetch_add(1);
      // A refused connection must not spin.
      if (greeting == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    // A session that succeeds after the deadline counts as neither completed nor failed; one that
    // fails after it still counts as failed.
    if (Clock::now() <= deadline) counts.completed.fetch_add(1);
  }
}

}  // namespace

Sample MeasureTlsRetrieve(const Target& t, const RunSettings& s) {
  if (Context() == nullptr) return Failed("no TLS client context");
  FtpsClient c(Context());
  std::string error;
  if (!ProtectedSession(t, &c, &error)) return Failed(error);
  c.Command("TYPE I");
  const TransferResult r = c.Retrieve(kBigFile, s.big_bytes);
  const std::string chosen = Chosen(c);
  c.Quit();
  if (!r.ok) return Failed(r.error);
  Sample sample;
  sample.ok = true;
  // The session was opened and logged in before Retrieve, so that time is not in r.seconds. A file
  // of 500 times kMegabyte in 4 s gives 125.
  sample.value = r.bytes / kMegabyte / r.seconds;
  sample.note = chosen;
  return sample;
}

Sample MeasureTlsSessions(const Target& t, const RunSettings& s) {
  if (Context() == nullptr) return Failed("no TLS client context");
  SessionCounts counts;
  const auto start = Clock::now();
  // session_seconds may hold a fraction. The cast brings it to the clock's own tick, as
  // SessionLoop takes a plain Clock::time_point.
  const auto deadline = start + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(s.session_seconds));
  std::vector<std::thread> threads;
  for (int i = 0; i < s.session_threads; ++i) {
    // std::thread copies its arguments unless they are wrapped, and SessionCounts cannot be copied
    // because of its atomics and mutex. The references stay valid because the threads are joined
    // before this function returns.
    threads.emplace_back(SessionLoop, std::cref(t), deadline, std::ref(counts));
  }
  for (std::thread& th : threads) th.join();
  if (counts.completed == 0) return Failed(counts.last_error);
  Sample sample;
  sample.ok = true;
  // Divides by the planned span, not by the time until the last join, to match the sessions
  // counted: 1200 completed in a span of 3 s give 400 per second.
  sample.value = counts.completed / std::chrono::duration<double>(deadline - start).count();
  sample.extra["failed sessions"] = counts.failed;
  sample.note = counts.chosen;
  if (counts.failed > 0) sample.note += "; last failed session: " + counts.last_error;
  return sample;
}

Sample MeasureTlsIdleMemory(const Target& t, const RunSettings& s) {
  if (Context() == nullptr) return Failed("no TLS client context");
  // Let sessions of the previous step finish so that they count in neither figure.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const MemoryFigures before = t.memory();
  if (!before.ok) return Failed("cannot read /proc/PID/smaps_rollup");
  std::vector<FtpsClient> clients;
  // Room for all clients at once, so that emplace_back never has to move those already built.
  clients.reserve(s.idle_sessions);
  for (int i = 0; i < s.idle_sessions; ++i) clients.emplace_back(Context());
  for (FtpsClient& c : clients) {
    std::string error;
    // One failed session fails the whole figure, as the growth would otherwise stand for fewer
    // than idle_sessions sessions.
    if (!ProtectedSession(t, &c, &error)) return Failed(error);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const MemoryFigures after = t.memory();
  // The clients quit after the second reading; sessions ended earlier would be missing from the
  // growth.
  for (FtpsClient& c : clients) c.Quit();
  return MemoryGrowth(before, after);
}

Sample MeasureTlsSmallFiles(const Target& t, const RunSettings& s) {
  if (Context() == nullptr) return Failed("no TLS client context");
  FtpsClient c(Context());
  std::string error;
  if (!ProtectedSession(t, &c, &error)) return Failed(error);
  c.Command("TYPE I");
  // Login, PROT P and TYPE are done by now, so the time covers just the downloads with the set-up
  // of their data connections.
  const auto start = Clock::now();
  for (int i = 0; i < s.small_count; ++i) {
    const TransferResult r = c.Retrieve(kSmallFile, s.small_bytes);
    if (!r.ok) return Failed("file " + std::to_string(i + 1) + ": " + r.error);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const std::string chosen = Chosen(c);
  c.Quit();
  Sample sample;
  sample.ok = true;
  // Files per second, not bytes: 200 files in 0.5 s give 400.
  sample.value = s.small_count / seconds;
  sample.extra["data connections not resumed"] = c.fresh_data_sessions();
  sample.note = chosen;
  return sample;
}

}  // namespace bench
