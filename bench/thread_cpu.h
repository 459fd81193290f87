// The processor time one thread of a process has used, as the kernel accounts it
// (/proc/PID/task/TID/stat): how busy the window program's user-interface thread is.
//
// Thread contract: a free function, safe from any thread.
#pragma once

#include <sys/types.h>

namespace bench {

// User and system time of thread `tid` of process `pid` in seconds; negative when unreadable.
// A program's first thread has the process's own id.
double ThreadCpuSeconds(pid_t pid, pid_t tid);

}  // namespace bench
