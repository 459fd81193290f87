// Memory of a server as the kernel accounts it: RSS and PSS from /proc/PID/smaps_rollup, for one
// process or summed over a process and all its descendants (a server that forks per session).
//
// Thread contract: free functions, safe from any thread.
#pragma once

#include <sys/types.h>

namespace bench {

struct MemoryFigures {
  bool ok = false;
  double rss_bytes = 0;
  double pss_bytes = 0;
  int processes = 0;
};

MemoryFigures ProcessMemory(pid_t pid);
MemoryFigures ProcessTreeMemory(pid_t root);

}  // namespace bench
