// vorsend-window-bench: the window program beside vorsendd, in one run. Does showing the activity
// log slow the engine down, does the window answer while the engine is busy, and what does the
// window cost in memory?
//
// Both programs run as children on loopback, each with a device directory of its own over the
// same files (hard links); vorsend on Qt's offscreen platform with the activity log shown
// (logmode 0, logsize 400). Rounds alternate which program goes first.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/cleanup.h"
#include "bench/fixture_files.h"
#include "bench/metrics.h"
#include "bench/process_memory.h"
#include "bench/vorsend_server.h"
#include "bench/window_probe.h"

namespace bench {
namespace {

const char kUsage[] =
    "usage: vorsend-window-bench [--quick] [--rounds N] [--memory-seconds S]\n"
    "                            [--vorsend PATH] [--vorsendd PATH]\n"
    "\n"
    "Measures the window program vorsend (offscreen, activity log shown, logsize 400) beside\n"
    "vorsendd: 25 parallel downloads, 500 small downloads, the window's event latency under that\n"
    "load, its memory over time under load, and both programs' memory with 25 idle sessions.\n"
    "  --quick            small files, one round, 10 s of memory samples\n"
    "  --rounds N         rounds per figure (default 5)\n"
    "  --memory-seconds S how long the window's memory is watched under load (default 60)\n";

struct WindowBenchOptions {
  RunSettings settings;
  int memory_seconds = 60;
  std::string vorsend;
  std::string vorsendd;
};

std::string SelfDirectory() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
}

bool Parse(int argc, char** argv, WindowBenchOptions* o) {
  o->vorsend = SelfDirectory() + "/vorsend";
  o->vorsendd = SelfDirectory() + "/vorsendd";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--quick") {
      o->settings.quick = true;
      o->settings.rounds = 1;
      o->settings.parallel_bytes = 16ull << 20;
      o->settings.small_count = 100;
      o->memory_seconds = 10;
    } else if (a == "--rounds" && has_value) {
      o->settings.rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--memory-seconds" && has_value) {
      o->memory_seconds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--vorsend" && has_value) {
      o->vorsend = argv[++i];
    } else if (a == "--vorsendd" && has_value) {
      o->vorsendd = argv[++i];
    } else {
      return false;
    }
  }
  return true;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// Asks the window every 10 ms while it runs; the round trips in milliseconds, failures counted.
class LatencyProbe {
 public:
  explicit LatencyProbe(std::string socket) : socket_(std::move(socket)) {}
  void Start() {
    stop_ = false;
    thread_ = std::thread([this] {
      while (!stop_) {
        const double ms = SampleWindowLatency(socket_);
        if (ms < 0) {
          ++failures_;
        } else {
          samples_.push_back(ms);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  const std::vector<double>& samples() const { return samples_; }
  int failures() const { return failures_; }

 private:
  std::string socket_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::vector<double> samples_;
  int failures_ = 0;
};

struct Figures {
  std::vector<double> parallel, small;
};

void PrintRow(const char* title, const char* unit, double window, double daemon) {
  std::printf("%-38s %12.1f %12.1f %8.3f  %s\n", title, window, daemon,
              daemon > 0 ? window / daemon : 0.0, unit);
}

int Run(const WindowBenchOptions& o) {
  std::string error;
  const std::string root = MakeTemporaryRoot(&error);
  if (root.empty()) {
    std::fprintf(stderr, "vorsend-window-bench: %s\n", error.c_str());
    return 1;
  }
  AddCleanup([root] {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  });
  RunSettings s = o.settings;
  FixtureSizes sizes;
  sizes.parallel_bytes = s.parallel_bytes;
  sizes.small_bytes = s.small_bytes;
  std::fprintf(stderr, "vorsend-window-bench: writing the served files under %s\n", root.c_str());
  if (!WriteFixtures(root + "/vorsendd/storage", root + "/upload-source.bin", sizes, &error) ||
      !LinkCopy(root + "/vorsendd/storage", root + "/vorsend/storage", &error)) {
    std::fprintf(stderr, "vorsend-window-bench: %s\n", error.c_str());
    return 1;
  }
  const std::string runtime = root + "/runtime";
  std::filesystem::create_directory(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);

  VorsendServer daemon, window;
  AddCleanup([&daemon] { daemon.Stop(); });
  AddCleanup([&window] { window.Stop(); });
  VorsendServer::Variant with_window;
  with_window.name = "vorsend";
  with_window.hive_lines = "\"logmode\"=dword:00000000\r\n\"logsize\"=dword:00000190\r\n";
  with_window.environment = {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime};
  VorsendServer::Variant alone;
  alone.name = "vorsendd";
  if (!daemon.Start(o.vorsendd, root + "/vorsendd", alone, &error) ||
      !window.Start(o.vorsend, root + "/vorsend", with_window, &error)) {
    std::fprintf(stderr, "vorsend-window-bench: %s\n", error.c_str());
    RunAllCleanups();
    return 1;
  }
  const std::string socket = FindWindowSocket(runtime);
  if (socket.empty()) {
    std::fprintf(stderr, "vorsend-window-bench: vorsend listens on no local socket\n");
    RunAllCleanups();
    return 1;
  }

  // Idle first: the latency with nothing else to do.
  LatencyProbe idle_probe(socket);
  idle_probe.Start();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  idle_probe.Stop();

  Figures with, without;
  LatencyProbe load_probe(socket);
  int failed = 0;
  auto note = [&failed](const char* who, const char* what, const Sample& sample) {
    if (sample.ok) return;
    ++failed;
    std::fprintf(stderr, "vorsend-window-bench: %s %s: %s\n", who, what, sample.error.c_str());
  };
  for (int round = 0; round < s.rounds; ++round) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool window_turn = (round + turn) % 2 == 0;
      const Target& t = window_turn ? window.target() : daemon.target();
      Figures& f = window_turn ? with : without;
      if (window_turn) load_probe.Start();
      const Sample p = MeasureParallel(t, s);
      const Sample small = MeasureSmallFiles(t, s);
      if (window_turn) load_probe.Stop();
      note(t.name.c_str(), "parallel", p);
      note(t.name.c_str(), "small", small);
      if (p.ok) f.parallel.push_back(p.value);
      if (small.ok) f.small.push_back(small.value);
    }
  }

  // The window's memory under load: downloads go on while it is sampled every second.
  std::atomic<bool> loading{true};
  std::thread load([&] {
    while (loading) {
      MeasureParallel(window.target(), s);
      MeasureSmallFiles(window.target(), s);
    }
  });
  LatencyProbe sustained_probe(socket);
  sustained_probe.Start();
  std::vector<MemoryFigures> memory;
  for (int second = 0; second <= o.memory_seconds; ++second) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    memory.push_back(ProcessMemory(window.pid()));
  }
  loading = false;
  load.join();
  sustained_probe.Stop();

  // 25 idle sessions on each.
  const MemoryFigures window_base = ProcessMemory(window.pid());
  const MemoryFigures daemon_base = ProcessMemory(daemon.pid());
  const Sample window_idle = MeasureIdleMemory(window.target(), s);
  const Sample daemon_idle = MeasureIdleMemory(daemon.target(), s);

  std::printf("vorsend-window-bench: %d round(s), %d x %llu MiB parallel, %d x %llu B small\n\n",
              s.rounds, s.parallel_clients, static_cast<unsigned long long>(s.parallel_bytes >> 20),
              s.small_count, static_cast<unsigned long long>(s.small_bytes));
  std::printf("%-38s %12s %12s %8s\n", "figure (medians)", "vorsend", "vorsendd", "ratio");
  PrintRow("25 parallel downloads", "MB/s (goal: ratio >= 0.95)", Median(with.parallel),
           Median(without.parallel));
  PrintRow("small downloads", "files/s (goal: ratio >= 0.95)", Median(with.small),
           Median(without.small));
  PrintRow("PSS before 25 idle sessions", "MB", window_base.pss_bytes / kMegabyte,
           daemon_base.pss_bytes / kMegabyte);
  PrintRow("PSS growth with 25 idle sessions", "MB", window_idle.value, daemon_idle.value);
  auto rounds = [](const char* what, const std::vector<double>& v) {
    std::printf("  %-30s", what);
    for (double x : v) std::printf(" %.0f", x);
    std::printf("\n");
  };
  std::printf("\nevery round:\n");
  rounds("vorsend parallel MB/s", with.parallel);
  rounds("vorsendd parallel MB/s", without.parallel);
  rounds("vorsend small files/s", with.small);
  rounds("vorsendd small files/s", without.small);
  std::printf("\nwindow event latency (ms)       p50      p99      max  samples failures\n");
  auto latency = [](const char* when, const LatencyProbe& p) {
    std::printf("  %-26s %8.2f %8.2f %8.2f %8zu %8d\n", when, Percentile(p.samples(), 0.5),
                Percentile(p.samples(), 0.99), Percentile(p.samples(), 1.0), p.samples().size(),
                p.failures());
  };
  latency("idle", idle_probe);
  latency("during the rounds", load_probe);
  latency("during the memory watch", sustained_probe);
  std::printf("  (goal: p99 < 50 under load)\n");
  std::printf("\nwindow memory under load, one sample a second for %d s (MB):\n", o.memory_seconds);
  double rss_max = 0, pss_max = 0;
  for (const MemoryFigures& m : memory) {
    rss_max = std::max(rss_max, m.rss_bytes);
    pss_max = std::max(pss_max, m.pss_bytes);
  }
  if (!memory.empty()) {
    std::printf("  RSS first %.1f, last %.1f, max %.1f; PSS first %.1f, last %.1f, max %.1f\n",
                memory.front().rss_bytes / kMegabyte, memory.back().rss_bytes / kMegabyte,
                rss_max / kMegabyte, memory.front().pss_bytes / kMegabyte,
                memory.back().pss_bytes / kMegabyte, pss_max / kMegabyte);
  }
  RunAllCleanups();
  return failed == 0 && window_idle.ok && daemon_idle.ok ? 0 : 3;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  bench::WindowBenchOptions options;
  if (!bench::Parse(argc, argv, &options)) {
    std::fputs(bench::kUsage, stderr);
    return 2;
  }
  // First, before any thread: the watcher owns the stop signals of every thread.
  bench::WatchStopSignalsAndTime(std::chrono::seconds(options.settings.quick ? 300 : 1800));
  std::signal(SIGPIPE, SIG_IGN);
  return bench::Run(options);
}
