// vorsend-window-bench: the window program beside vorsendd, in one run. Does showing the activity
// log slow the engine down, does the window answer while the engine is busy, and what does the
// window cost in memory? Asked on each display the window program runs on: Qt's offscreen
// platform, an X server, a Wayland compositor.
//
// Both programs run as children on loopback, each with a device directory of its own over the
// same files (hard links); vorsend with the activity log shown (logmode 0, logsize 400), on one
// platform after the other, vorsendd throughout. Rounds alternate which program goes first.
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
#include "bench/display_server.h"
#include "bench/fixture_files.h"
#include "bench/metrics.h"
#include "bench/process_memory.h"
#include "bench/thread_cpu.h"
#include "bench/vorsend_server.h"
#include "bench/window_probe.h"
#include "bench/window_report.h"

namespace bench {
namespace {

const char kUsage[] =
    "usage: vorsend-window-bench [--quick] [--rounds N] [--memory-seconds S]\n"
    "                            [--display offscreen|x11|wayland|all] [--session-display]\n"
    "                            [--vorsend PATH] [--vorsendd PATH]\n"
    "\n"
    "Measures the window program vorsend (activity log shown, logsize 400) beside vorsendd:\n"
    "25 parallel downloads, 500 small downloads, the window's event latency under that load, its\n"
    "memory over time under load, and both programs' memory with 25 idle sessions.\n"
    "  --quick            small files, one round, 10 s of memory samples\n"
    "  --rounds N         rounds per figure and platform (default 5)\n"
    "  --memory-seconds S how long the window's memory is watched under load (default 60)\n"
    "  --display LIST     where vorsend draws, comma-separated or all (default all): Qt's\n"
    "                     offscreen platform, x11 (a private Xvfb, 720x1440), wayland (a private\n"
    "                     phoc, headless, output 720x1440 at scale 2)\n"
    "  --session-display  x11 and wayland on the session's DISPLAY and WAYLAND_DISPLAY instead\n";

constexpr auto kWatchLoadPeriod = std::chrono::seconds(2);

struct WindowBenchOptions {
  RunSettings settings;
  int memory_seconds = 60;
  std::vector<Platform> platforms = {Platform::kOffscreen, Platform::kX11, Platform::kWayland};
  bool session_display = false;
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
    } else if (a == "--display" && has_value) {
      if (!ParsePlatforms(argv[++i], &o->platforms)) return false;
    } else if (a == "--session-display") {
      o->session_display = true;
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

// A folder only the run's user may enter: a runtime folder, a compositor's sockets.
std::string PrivateFolder(const std::string& path) {
  std::filesystem::create_directory(path);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

class PlatformRun {
 public:
  PlatformRun(const WindowBenchOptions& o, const std::string& root, VorsendServer& daemon,
              int* failed)
      : o_(o), root_(root), daemon_(daemon), failed_(*failed) {}

  // Starts the display and the window program on it, measures, and stops both.
  PlatformFigures Measure(Platform platform) {
    PlatformFigures f;
    f.platform = platform;
    f.load_before = LoadAverage();
    const std::string name = PlatformName(platform);
    std::string error;
    DisplayServer display;
    const int display_cleanup = AddCleanup([&display] { display.Stop(); });
    VorsendServer window;
    const int window_cleanup = AddCleanup([&window] { window.Stop(); });
    const std::string runtime = PrivateFolder(root_ + "/runtime-" + name);
    if (display.Start(platform, PrivateFolder(root_ + "/display-" + name), o_.session_display,
                      &error) &&
        StartWindow(window, display, runtime, &error)) {
      f.display = display.description();
      MeasureOn(window, display.pid(), runtime, &f);
      if (!display.Running()) Note(name.c_str(), "display", "it ended during the run");
    } else {
      f.error = error;
      ++failed_;
      std::fprintf(stderr, "vorsend-window-bench: %s\n", error.c_str());
    }
    RunCleanup(window_cleanup);
    RunCleanup(display_cleanup);
    f.load_after = LoadAverage();
    return f;
  }

 private:
  bool StartWindow(VorsendServer& window, const DisplayServer& display, const std::string& runtime,
                   std::string* error) {
    VorsendServer::Variant with_window;
    with_window.name = "vorsend";
    with_window.hive_lines = "\"logmode\"=dword:00000000\r\n\"logsize\"=dword:00000190\r\n";
    with_window.environment = display.client_environment();
    with_window.environment.push_back("XDG_RUNTIME_DIR=" + runtime);
    // A device directory per platform (hard links again), so each one's log is its own.
    const std::string device = root_ + "/vorsend-" + PlatformName(display.platform());
    return LinkCopy(root_ + "/vorsendd/storage", device + "/storage", error) &&
           window.Start(o_.vorsend, device, with_window, error);
  }

  void Note(const char* who, const char* what, const std::string& error) {
    ++failed_;
    std::fprintf(stderr, "vorsend-window-bench: %s %s: %s\n", who, what, error.c_str());
  }

  void Keep(const char* who, const char* what, const Sample& sample, std::vector<double>* into) {
    if (sample.ok) {
      into->push_back(sample.value);
    } else {
      Note(who, what, sample.error);
    }
  }

  void MeasureOn(VorsendServer& window, pid_t display, const std::string& runtime,
                 PlatformFigures* f) {
    const RunSettings& s = o_.settings;
    const std::string socket = FindWindowSocket(runtime);
    if (socket.empty()) {
      Note(PlatformName(f->platform), "latency", "vorsend listens on no local socket");
    }
    // Idle first: the latency with nothing else to do.
    LatencyProbe idle(socket), load(socket);
    idle.Start();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    idle.Stop();

    for (int round = 0; round < s.rounds; ++round) {
      Sample parallel[2], small[2];  // [0] the window program's, [1] vorsendd's
      for (int turn = 0; turn < 2; ++turn) {
        const bool window_turn = (round + turn) % 2 == 0;
        const Target& t = window_turn ? window.target() : daemon_.target();
        if (window_turn) load.Start();
        parallel[window_turn ? 0 : 1] = MeasureParallel(t, s);
        small[window_turn ? 0 : 1] = MeasureSmallFiles(t, s);
        if (window_turn) load.Stop();
      }
      Keep(window.target().name.c_str(), "parallel", parallel[0], &f->parallel);
      Keep(daemon_.target().name.c_str(), "parallel", parallel[1], &f->daemon_parallel);
      Keep(window.target().name.c_str(), "small", small[0], &f->small);
      Keep(daemon_.target().name.c_str(), "small", small[1], &f->daemon_small);
      // The two programs' figures of one round were taken one right after the other.
      if (parallel[0].ok && parallel[1].ok && parallel[1].value > 0) {
        f->parallel_ratios.push_back(parallel[0].value / parallel[1].value);
      }
      if (small[0].ok && small[1].ok && small[1].value > 0) {
        f->small_ratios.push_back(small[0].value / small[1].value);
      }
    }

    // The window's memory under load: a round's downloads every kWatchLoadPeriod while it is
    // sampled every second. Paced, because every download leaves the server's passive port
    // waiting out its closed connection for a minute: at full speed the small downloads would
    // take the machine's whole ephemeral port range within seconds, and every connect on the
    // machine (this run's included) would fail; paced, about 16,000 ports are held at a time.
    std::atomic<bool> loading{true};
    std::thread downloads([&] {
      while (loading) {
        const auto next = std::chrono::steady_clock::now() + kWatchLoadPeriod;
        MeasureParallel(window.target(), s);
        MeasureSmallFiles(window.target(), s);
        while (loading && std::chrono::steady_clock::now() < next) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      }
    });
    load.Start();
    const auto watch_start = std::chrono::steady_clock::now();
    const double cpu_start = ThreadCpuSeconds(window.pid(), window.pid());
    const double display_start = display > 0 ? ProcessCpuSeconds(display) : -1;
    for (int second = 0; second <= o_.memory_seconds; ++second) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      f->memory.push_back(ProcessMemory(window.pid()));
    }
    const double cpu_end = ThreadCpuSeconds(window.pid(), window.pid());
    const double display_end = display > 0 ? ProcessCpuSeconds(display) : -1;
    const double watched =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - watch_start).count();
    if (cpu_start >= 0 && cpu_end >= 0) f->ui_thread_busy = (cpu_end - cpu_start) / watched;
    if (display_start >= 0 && display_end >= 0) {
      f->display_busy = (display_end - display_start) / watched;
    }
    loading = false;
    downloads.join();
    load.Stop();

    f->idle_latency = idle.samples();
    f->idle_failures = idle.failures();
    f->load_latency = load.samples();
    f->load_failures = load.failures();
    if (!window.Running()) Note(PlatformName(f->platform), "vorsend", "it ended during the run");

    f->before_idle_sessions = ProcessMemory(window.pid());
    f->idle_sessions = MeasureIdleMemory(window.target(), s);
    if (!f->idle_sessions.ok) Note("vorsend", "idle sessions", f->idle_sessions.error);
  }

  const WindowBenchOptions& o_;
  const std::string& root_;
  VorsendServer& daemon_;
  int& failed_;
};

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
  const RunSettings& s = o.settings;
  FixtureSizes sizes;
  sizes.parallel_bytes = s.parallel_bytes;
  sizes.small_bytes = s.small_bytes;
  std::fprintf(stderr, "vorsend-window-bench: writing the served files under %s\n", root.c_str());
  if (!WriteFixtures(root + "/vorsendd/storage", root + "/upload-source.bin", sizes, &error)) {
    std::fprintf(stderr, "vorsend-window-bench: %s\n", error.c_str());
    RunAllCleanups();
    return 1;
  }

  VorsendServer daemon;
  AddCleanup([&daemon] { daemon.Stop(); });
  VorsendServer::Variant alone;
  alone.name = "vorsendd";
  if (!daemon.Start(o.vorsendd, root + "/vorsendd", alone, &error)) {
    std::fprintf(stderr, "vorsend-window-bench: %s\n", error.c_str());
    RunAllCleanups();
    return 1;
  }

  int failed = 0;
  PlatformRun run(o, root, daemon, &failed);
  std::vector<PlatformFigures> platforms;
  for (Platform p : o.platforms) {
    std::fprintf(stderr, "vorsend-window-bench: vorsend on %s\n", PlatformName(p));
    platforms.push_back(run.Measure(p));
  }

  DaemonFigures alone_figures;
  alone_figures.before_idle_sessions = ProcessMemory(daemon.pid());
  alone_figures.idle_sessions = MeasureIdleMemory(daemon.target(), s);
  if (!alone_figures.idle_sessions.ok) {
    ++failed;
    std::fprintf(stderr, "vorsend-window-bench: vorsendd idle sessions: %s\n",
                 alone_figures.idle_sessions.error.c_str());
  }
  PrintWindowReport(s, o.memory_seconds, platforms, alone_figures);
  RunAllCleanups();
  return failed == 0 ? 0 : 3;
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
