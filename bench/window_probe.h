// How long the window program takes to handle an event while it serves: the program answers a
// later vorsend's "show" request on its user-interface thread (it brings its window to the front
// and says "shown"), so the round trip of one request over its local socket is the time from an
// event posted to that thread to its handling, plus a local socket's round trip.
//
// Thread contract: one WindowProbe per thread; Sample blocks for at most one second.
#pragma once

#include <string>

namespace bench {

// The program's socket in `runtime_dir` (its XDG_RUNTIME_DIR): the one file named vorsend-*.sock.
// Empty when there is none.
std::string FindWindowSocket(const std::string& runtime_dir);

// One request and its answer; the round trip in milliseconds, or a negative value when the
// program did not answer.
double SampleWindowLatency(const std::string& socket_path);

}  // namespace bench
