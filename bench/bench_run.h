// One benchmark run: files, servers, the interleaved rounds, the report, the cleanup.
#pragma once

#include "bench/options.h"

namespace bench {

// Returns the exit status: 0 when every chosen figure was measured on vorsendd, 3 when some
// could not be, 1 when the run could not be set up.
int RunBenchmark(const Options& options);

}  // namespace bench
