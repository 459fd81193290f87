// The figures the benchmark measures: what each one is, its goal, and the function that takes
// one sample of it from one server.
//
// Thread contract: a measurement runs on the main thread and starts its own client threads.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/fixture_files.h"
#include "bench/target.h"

namespace bench {

// Sizes, counts and durations of one run (--quick makes them small).
struct RunSettings {
  int rounds = 5;
  bool quick = false;
  double noop_seconds = 1.0;
  double session_seconds = 2.0;
  int session_threads = 8;
  int idle_sessions = 25;
  uint64_t big_bytes = 1ull << 30;
  int parallel_clients = 25;
  uint64_t parallel_bytes = 64ull << 20;
  int small_count = 500;
  uint64_t small_bytes = 4096;
  int many_files = 10000;
  uint64_t upload_bytes = 256ull << 20;
  std::string upload_source;  // the file STOR sends
};

// One measurement of one figure on one server.
struct Sample {
  bool ok = false;
  double value = 0;
  std::map<std::string, double> extra;  // secondary figures, shown in the notes
  std::string note;                     // something odd seen on the way (a failed session)
  std::string error;                    // when !ok
};

enum class GoalKind {
  kNone,
  kAtLeastPeer,        // vorsend >= the best peer (value: the figure to use without a peer)
  kAtMostPeer,         // vorsend <= the best peer (value: the figure to use without a peer)
  kAtLeast,            // vorsend >= value
  kBelow,              // vorsend < value
  kNearUploadCeiling,  // vorsend >= value x the upload pacing ceiling
};

struct Goal {
  Goal(GoalKind k = GoalKind::kNone, double v = 0, std::string t = {}, double f = 1,
       std::string p = {})
      : kind(k), value(v), text(std::move(t)), factor(f), peer(std::move(p)) {}

  GoalKind kind = GoalKind::kNone;
  double value = 0;
  std::string text;
  // kAtLeastPeer, kAtMostPeer: vorsend against this multiple of the peer's figure, and the peer
  // compared with (empty: the best one).
  double factor = 1;
  std::string peer;
};

struct Metric {
  std::string name;   // for --only
  std::string title;  // the table's row
  std::string unit;
  Goal goal;
  FixtureSizes needs;  // the files the measurement reads
  std::function<Sample(const Target&, const RunSettings&, int round)> measure;
};

// Every metric in the order of the table.
std::vector<Metric> AllMetrics(const RunSettings& settings);

// The measurements, one function per figure (session_metrics.cc, transfer_metrics.cc).
Sample MeasureNoop(const Target& t, const RunSettings& s);
Sample MeasureSessions(const Target& t, const RunSettings& s, bool with_account);
Sample MeasureIdleMemory(const Target& t, const RunSettings& s);
Sample MeasureRetrieve(const Target& t, const RunSettings& s);
// `command` LIST or MLSD.
Sample MeasureList(const Target& t, const RunSettings& s, const char* command);
Sample MeasureParallel(const Target& t, const RunSettings& s);
Sample MeasureSmallFiles(const Target& t, const RunSettings& s);
Sample MeasureStore(const Target& t, const RunSettings& s, int round);
// Over TLS 1.3 (tls_metrics.cc): RETR with PROT P, sessions with AUTH TLS, idle TLS sessions,
// small RETRs with PROT P.
Sample MeasureTlsRetrieve(const Target& t, const RunSettings& s);
Sample MeasureTlsSessions(const Target& t, const RunSettings& s);
Sample MeasureTlsIdleMemory(const Target& t, const RunSettings& s);
Sample MeasureTlsSmallFiles(const Target& t, const RunSettings& s);

// 10^6 bytes: every MB/s and MB in the report.
inline constexpr double kMegabyte = 1e6;

// What the server's processes grew by between two readings: PSS the figure, RSS beside it.
inline Sample MemoryGrowth(const MemoryFigures& before, const MemoryFigures& after) {
  Sample sample;
  sample.ok = after.ok;
  sample.value = (after.pss_bytes - before.pss_bytes) / kMegabyte;
  sample.extra["RSS growth MB"] = (after.rss_bytes - before.rss_bytes) / kMegabyte;
  sample.extra["processes"] = after.processes;
  return sample;
}

}  // namespace bench
