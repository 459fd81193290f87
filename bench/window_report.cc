/*
 * Turns the figures of a benchmark run into a printed report. PrintWindowReport first lists the
 * platforms and sets aside the ones that ran, then prints a table of medians with one column for
 * each of those and a last one for vorsendd, then the single rounds and the latency percentiles.
 * Every table row goes through Line, which asks a small function for the cell of each platform, so
 * a new figure needs only one more call.
 */
#include "bench/window_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "bench/report.h"

namespace bench {
namespace {

// Takes the vector by value because it sorts it, which leaves the caller's rounds in measured
// order. The result is an element of the input, never an interpolation: four values at p 0.5 give
// index 2, the upper middle one. At p 1.0 the index would equal the size, so it is clamped to the
// last element, the maximum. An empty input gives 0.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// The member pointer picks the figure, so one loop serves both RSS and PSS. No readings give 0.
double MaxOf(const std::vector<MemoryFigures>& memory, double MemoryFigures::*field) {
  double most = 0;
  for (const MemoryFigures& m : memory) most = std::max(most, m.*field);
  return most;
}

// Pools one figure's rounds from every platform, since vorsendd was measured beside each of them
// but has a single column.
std::vector<double> AllOf(const std::vector<PlatformFigures>& platforms,
                          std::vector<double> PlatformFigures::*field) {
  std::vector<double> all;
  for (const PlatformFigures& p : platforms) {
    all.insert(all.end(), (p.*field).begin(), (p.*field).end());
  }
  return all;
}

// The header and the rows share these two formats; a width changed in only one place would break
// the alignment of the columns.
constexpr char kRowFormat[] = "%-40s";
constexpr char kCellFormat[] = " %11s";

// One line of the table: a title, a cell per platform that ran, and vorsendd's cell.
void Line(const char* title, const std::vector<const PlatformFigures*>& ran,
          const std::function<double(const PlatformFigures&)>& cell, const char* decimals,
          const std::string& daemon_cell = "") {
  std::printf(kRowFormat, title);
  for (const PlatformFigures* p : ran) {
    // The dash stays for a NaN cell, which marks a figure that was not measured.
    char text[32] = "-";
    const double value = cell(*p);
    if (!std::isnan(value)) std::snprintf(text, sizeof(text), decimals, value);
    std::printf(kCellFormat, text);
  }
  std::printf(kCellFormat, daemon_cell.c_str());
  std::printf("\n");
}

std::string Number(const char* decimals, double value) {
  char text[32];
  std::snprintf(text, sizeof(text), decimals, value);
  return text;
}

void PrintRounds(const char* what, const std::vector<double>& values) {
  std::printf("    %-24s", what);
  for (double x : values) std::printf(" %.0f", x);
  std::printf("\n");
}

}  // namespace

// When the file cannot be read the three words stay empty and the result is just the two
// separating spaces.
std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

void PrintWindowReport(const RunSettings& s, int memory_seconds,
                       const std::vector<PlatformFigures>& platforms, const DaemonFigures& daemon) {
  std::printf("vorsend-window-bench: %d round(s), %d x %llu MiB parallel, %d x %llu B small\n",
              s.rounds, s.parallel_clients, static_cast<unsigned long long>(s.parallel_bytes >> 20),
              s.small_count, static_cast<unsigned long long>(s.small_bytes));
  std::printf("vorsend with the activity log shown (logmode 0, logsize 400), on:\n");
  // These point into the caller's vector, which outlives the call, so no figures are copied.
  std::vector<const PlatformFigures*> ran;
  for (const PlatformFigures& p : platforms) {
    if (p.error.empty()) {
      ran.push_back(&p);
      std::printf("  %-10s %s; load average %s before, %s after\n", PlatformName(p.platform),
                  p.display.c_str(), p.load_before.c_str(), p.load_after.c_str());
    } else {
      std::printf("  %-10s not measured: %s\n", PlatformName(p.platform), p.error.c_str());
    }
  }
  // With no platform measured there are no columns to print, and the report ends after the reasons
  // listed above.
  if (ran.empty()) return;

  std::printf("\n");
  std::printf(kRowFormat, "figure (medians)");
  for (const PlatformFigures* p : ran) std::printf(kCellFormat, PlatformName(p->platform));
  std::printf(kCellFormat, "vorsendd");
  std::printf("\n");
  const auto& mb = kMegabyte;
  // vorsendd's cell is the median over its rounds from all platforms, so it need not equal the
  // median of the rounds taken beside any one column.
  Line(
      "25 parallel downloads, MB/s", ran, [](const auto& p) { return Median(p.parallel); }, "%.0f",
      Number("%.0f", Median(AllOf(platforms, &PlatformFigures::daemon_parallel))));
  // The median of the ratios is not the ratio of the medians. Rounds of 90 against 100, 50 against
  // 50 and 80 against 100 give ratios 0.9, 1.0 and 0.8, so the median is 0.900, while the medians
  // 80 and 100 would give 0.800. The vorsendd cell stays blank.
  Line(
      "  ratio, median of rounds (goal >= 0.95)", ran,
      [](const auto& p) { return Median(p.parallel_ratios); }, "%.3f");
  Line(
      "small downloads, files/s", ran, [](const auto& p) { return Median(p.small); }, "%.0f",
      Number("%.0f", Median(AllOf(platforms, &PlatformFigures::daemon_small))));
  Line(
      "  ratio, median of rounds (goal >= 0.95)", ran,
      [](const auto& p) { return Median(p.small_ratios); }, "%.3f");
  Line(
      "window event latency under load, p50 ms", ran,
      [](const auto& p) { return Percentile(p.load_latency, 0.5); }, "%.2f");
  Line(
      "  p99 ms (goal < 50)", ran, [](const auto& p) { return Percentile(p.load_latency, 0.99); },
      "%.2f");
  Line(
      "  max ms", ran, [](const auto& p) { return Percentile(p.load_latency, 1.0); }, "%.2f");
  // The share is of one core, so 0.25 prints as 25. A NaN share stays NaN when multiplied and
  // prints as a dash.
  Line(
      "display server CPU under load, %", ran, [](const auto& p) { return p.display_busy * 100; },
      "%.0f");
  Line(
      "window thread CPU under load, %", ran, [](const auto& p) { return p.ui_thread_busy * 100; },
      "%.0f");
  // The first and last readings show whether memory grew over the load, and the maximum shows a
  // peak between them. Without readings these rows print 0, not a dash.
  Line(
      "window RSS under load, first MB", ran,
      [mb](const auto& p) { return p.memory.empty() ? 0 : p.memory.front().rss_bytes / mb; },
      "%.1f");
  Line(
      "  last MB", ran,
      [mb](const auto& p) { return p.memory.empty() ? 0 : p.memory.back().rss_bytes / mb; },
      "%.1f");
  Line(
      "  max MB", ran,
      [mb](const auto& p) { return MaxOf(p.memory, &MemoryFigures::rss_bytes) / mb; }, "%.1f");
  Line(
      "window PSS under load, max MB", ran,
      [mb](const auto& p) { return MaxOf(p.memory, &MemoryFigures::pss_bytes) / mb; }, "%.1f");
  // From here on vorsendd has memory figures of its own, taken once for the run and not per
  // platform.
  Line(
      "PSS before 25 idle sessions, MB", ran,
      [mb](const auto& p) { return p.before_idle_sessions.pss_bytes / mb; }, "%.1f",
      Number("%.1f", daemon.before_idle_sessions.pss_bytes / mb));
  Line(
      "PSS growth with 25 idle sessions, MB", ran,
      [](const auto& p) { return p.idle_sessions.value; }, "%.2f",
      Number("%.2f", daemon.idle_sessions.value));

  // Each vorsendd line stands under the platform's own, so the values at the same place can be
  // compared when no round is missing.
  std::printf("\nevery round (vorsendd's: taken in turn with the platform's):\n");
  for (const PlatformFigures* p : ran) {
    std::printf("  %s\n", PlatformName(p->platform));
    PrintRounds("vorsend parallel MB/s", p->parallel);
    PrintRounds("vorsendd parallel MB/s", p->daemon_parallel);
    PrintRounds("vorsend small files/s", p->small);
    PrintRounds("vorsendd small files/s", p->daemon_small);
  }
  std::printf("\nwindow event latency (ms)        p50      p99      max  samples failures\n");
  // The widths here match the heading printed just above; change both together. A row without
  // samples shows 0.00 latencies, which the samples column tells apart from a real zero.
  auto latency = [](const char* when, const std::vector<double>& samples, int failures) {
    std::printf("  %-26s %8.2f %8.2f %8.2f %8zu %8d\n", when, Percentile(samples, 0.5),
                Percentile(samples, 0.99), Percentile(samples, 1.0), samples.size(), failures);
  };
  for (const PlatformFigures* p : ran) {
    // Named strings keep the text alive while the call below uses its c_str pointer.
    const std::string idle = std::string(PlatformName(p->platform)) + ", idle";
    const std::string load = std::string(PlatformName(p->platform)) + ", under load";
    latency(idle.c_str(), p->idle_latency, p->idle_failures);
    latency(load.c_str(), p->load_latency, p->load_failures);
  }
  std::printf("(under load: during the rounds and the %d s memory watch)\n", memory_seconds);
}

}  // namespace bench
