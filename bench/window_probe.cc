/*
 * Finds the window program's local socket and times one request and answer over it, singly or
 * repeatedly on a background thread. LatencyProbe's thread calls SampleWindowLatency in a loop,
 * filing each result as a sample or a failure until the stop flag is set. The samples and the
 * failure count have no lock, so they are to be read only after Stop has joined the thread.
 */
#include "bench/window_probe.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>

namespace bench {

std::string FindWindowSocket(const std::string& runtime_dir) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(runtime_dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("vorsend-", 0) == 0 && name.size() > 5 &&
        name.compare(name.size() - 5, 5, ".sock") == 0) {
      return entry.path().string();
    }
  }
  return {};
}

double SampleWindowLatency(const std::string& socket_path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must also hold the terminating zero, so a path of exactly its size is refused too.
  if (socket_path.size() >= sizeof(address.sun_path)) return -1;
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const auto start = std::chrono::steady_clock::now();
  double result = -1;
  // The newline ends the request; the array's terminating zero is not sent.
  static constexpr char kRequest[] = "show\n";
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::send(fd, kRequest, sizeof(kRequest) - 1, MSG_NOSIGNAL) ==
          static_cast<ssize_t>(sizeof(kRequest) - 1)) {
    std::string answer;
    while (answer.find('\n') == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 1000) != 1) break;
      char buffer[64];
      const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
      if (n <= 0) break;
      answer.append(buffer, static_cast<size_t>(n));
    }
    // The whole answer must match, so a different reply, or extra bytes after the newline, counts
    // as no answer.
    if (answer == "shown\n") {
      result = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                   .count();
    }
  }
  ::close(fd);
  return result;
}

void LatencyProbe::Start() {
  // Cleared here so that a probe can be started again after Stop.
  stop_ = false;
  thread_ = std::thread([this] {
    while (!stop_) {
      const double ms = SampleWindowLatency(socket_);
      if (ms < 0) {
        ++failures_;
      } else {
        samples_.push_back(ms);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
}

void LatencyProbe::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

}  // namespace bench
