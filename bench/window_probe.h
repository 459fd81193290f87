// How long the window program takes to handle an event while it serves: the program answers a
// later vorsend's "show" request on its user-interface thread (it brings its window to the front
// and says "shown"), so the round trip of one request over its local socket is the time from an
// event posted to that thread to its handling, plus a local socket's round trip.
//
// Thread contract: SampleWindowLatency from any thread, blocking for at most one second; a
// LatencyProbe is started, stopped and read from one thread, and samples on a thread of its own.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// The program's socket in `runtime_dir` (its XDG_RUNTIME_DIR): the one file named vorsend-*.sock.
// Empty when there is none.
std::string FindWindowSocket(const std::string& runtime_dir);

// One request and its answer; the round trip in milliseconds, or a negative value when the
// program did not answer.
double SampleWindowLatency(const std::string& socket_path);

// Asks the program every 10 ms between Start and Stop; keeps the round trips in milliseconds and
// counts the requests it did not answer. Samples add up over several Start/Stop spans.
class LatencyProbe {
 public:
  explicit LatencyProbe(std::string socket) : socket_(std::move(socket)) {}
  ~LatencyProbe() { Stop(); }
  void Start();
  void Stop();
  const std::vector<double>& samples() const { return samples_; }
  int failures() const { return failures_; }

 private:
  std::string socket_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::vector<double> samples_;  // written by thread_ between Start and Stop
  int failures_ = 0;             // the same
};

}  // namespace bench
