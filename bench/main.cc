// vorsend-bench: vorsendd beside vsftpd and pure-ftpd on loopback, in one run, so that the figures
// are ratios.
#include <csignal>
#include <cstdio>
#include <exception>

#include "bench/bench_run.h"
#include "bench/cleanup.h"
#include "bench/options.h"

int main(int argc, char** argv) {
  bench::Options options;
  std::string error;
  if (!bench::ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "vorsend-bench: %s\n%s", error.c_str(), bench::kUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(bench::kUsage, stdout);
    return 0;
  }
  // First, before any thread: the watcher must own the stop signals of every thread.
  bench::WatchStopSignalsAndTime(std::chrono::seconds(options.time_limit_seconds));
  std::signal(SIGPIPE, SIG_IGN);  // a server closing a data connection early is a result
  try {
    return bench::RunBenchmark(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorsend-bench: %s\n", e.what());
    bench::RunAllCleanups();
    return 1;
  }
}
