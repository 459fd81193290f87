#include "bench/thread_cpu.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace bench {

double ThreadCpuSeconds(pid_t pid, pid_t tid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  // The fields after the command name, which may hold spaces: state is the third field, user
  // and system time the 14th and 15th.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  unsigned long long user = 0, system = 0;
  if (std::sscanf(stat.c_str() + close + 1,
                  " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2) {
    return -1;
  }
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace bench
