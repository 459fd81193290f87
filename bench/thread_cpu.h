// The processor time a thread or a process has used, as the kernel accounts it (/proc/PID/stat,
// /proc/PID/task/TID/stat): how busy the window program's user-interface thread and the display
// server are.
//
// Thread contract: a free function, safe from any thread.
#pragma once

#include <sys/types.h>

namespace bench {

// User and system time of thread `tid` of process `pid` in seconds; negative when unreadable.
// A program's first thread has the process's own id.
double ThreadCpuSeconds(pid_t pid, pid_t tid);
// The same for all threads of a process.
double ProcessCpuSeconds(pid_t pid);

}  // namespace bench
