// The window benchmark's figures and its printed report: one column per platform the window
// program ran on, beside vorsendd.
//
// Thread contract: filled and printed on the main thread.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "bench/display_server.h"
#include "bench/metrics.h"
#include "bench/process_memory.h"

namespace bench {

// What one platform's part of the run measured; vorsendd's rounds are the ones taken in turn
// with the window program's on that platform.
struct PlatformFigures {
  Platform platform = Platform::kOffscreen;
  std::string display;  // DisplayServer::description()
  std::string error;    // why the window program did not run there; empty when it did
  std::string load_before, load_after;  // /proc/loadavg's three averages
  std::vector<double> parallel, small, daemon_parallel, daemon_small;
  // vorsend / vorsendd of each round where both were measured: the load of the machine drifts
  // less between the two halves of a round than over the run.
  std::vector<double> parallel_ratios, small_ratios;
  std::vector<double> idle_latency, load_latency;  // ms; under load: the rounds and the watch
  int idle_failures = 0, load_failures = 0;
  std::vector<MemoryFigures> memory;  // once a second under load
  // Shares of one core during the memory watch, NaN when not measured: the window's thread, and
  // the display server that the run started.
  double ui_thread_busy = std::nan("");
  double display_busy = std::nan("");
  MemoryFigures before_idle_sessions;
  Sample idle_sessions;  // PSS growth with 25 idle sessions, MB
};

struct DaemonFigures {
  MemoryFigures before_idle_sessions;
  Sample idle_sessions;
};

// The load averages now, as /proc/loadavg's first three fields.
std::string LoadAverage();

void PrintWindowReport(const RunSettings& settings, int memory_seconds,
                       const std::vector<PlatformFigures>& platforms, const DaemonFigures& daemon);

}  // namespace bench
