/*
 * Reads memory figures from /proc, for one process or a whole process tree. The tree walk first
 * maps each parent to its children, then visits everything below the root and adds up what
 * ProcessMemory returns. Processes may come and go meanwhile, so the sum is not an atomic
 * snapshot.
 */
#include "bench/process_memory.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace bench {
namespace {

// The parent of `pid` from /proc/PID/stat (the field after the command name), or -1.
pid_t ParentOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  // A command name may itself contain spaces or ')', so parsing starts after the last one: "7 (a)
  // b) S 1" gives parent 1.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  char state;
  int parent;
  if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) return -1;
  return parent;
}

}  // namespace

MemoryFigures ProcessMemory(pid_t pid) {
  MemoryFigures m;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    unsigned long long kib;
    if (std::sscanf(line.c_str(), "Rss: %llu kB", &kib) == 1) {
      m.rss_bytes = kib * 1024.0;
      m.ok = true;
    } else if (std::sscanf(line.c_str(), "Pss: %llu kB", &kib) == 1) {
      m.pss_bytes = kib * 1024.0;
    }
  }
  m.processes = m.ok ? 1 : 0;
  return m;
}

MemoryFigures ProcessTreeMemory(pid_t root) {
  std::map<pid_t, std::vector<pid_t>> children;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    // A process that vanished since the listing gets parent -1 and so stays outside the tree of a
    // real pid.
    children[ParentOf(pid)].push_back(pid);
  }
  MemoryFigures total;
  std::vector<pid_t> pending{root};
  while (!pending.empty()) {
    const pid_t pid = pending.back();
    pending.pop_back();
    const MemoryFigures m = ProcessMemory(pid);
    if (m.ok) {
      total.ok = true;
      total.rss_bytes += m.rss_bytes;
      total.pss_bytes += m.pss_bytes;
      total.processes += 1;
    }
    // Children are followed even when their parent's own figures could not be read.
    for (pid_t child : children[pid]) pending.push_back(child);
  }
  return total;
}

}  // namespace bench
