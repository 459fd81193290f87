#include "bench/thread_cpu.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace bench {

namespace {

double CpuSecondsOf(const std::string& stat_path) {
  std::ifstream in(stat_path);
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

}  // namespace

double ThreadCpuSeconds(pid_t pid, pid_t tid) {
  return CpuSecondsOf("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
}

double ProcessCpuSeconds(pid_t pid) {
  return CpuSecondsOf("/proc/" + std::to_string(pid) + "/stat");
}

}  // namespace bench
