/*
 * Polls a starting server until it greets and extracts the end of its log for error messages. Each
 * attempt uses a new client, and the process is checked before each one, so an early exit ends the
 * wait without running out the timeout.
 */
#include "bench/server_ready.h"

#include <chrono>
#include <deque>
#include <fstream>
#include <thread>

#include "tests/support/ftp_client.h"

namespace bench {

using ftp_test::FtpClient;
using ftp_test::Reply;

bool WaitForGreeting(ChildProcess& process, uint16_t port, int timeout_ms, std::string* greeting,
                     std::string* error) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string last = "no answer";
  while (std::chrono::steady_clock::now() < deadline) {
    if (!process.Running()) {
      *error = "the server exited at start-up";
      return false;
    }
    FtpClient probe;
    Reply r;
    if (probe.Connect(port, &r)) {
      if (r.Is(220)) {
        *greeting = r.text;
        probe.Quit();
        return true;
      }
      // Keeps the latest unexpected reply for the timeout message; a failed connection leaves it
      // unchanged.
      last = r.Describe();
    }
    probe.Abandon();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  *error = "no greeting on port " + std::to_string(port) + " (" + last + ")";
  return false;
}

std::string LogTail(const std::string& path, int lines) {
  std::ifstream in(path);
  std::deque<std::string> tail;
  std::string line;
  while (std::getline(in, line)) {
    tail.push_back(line);
    // Holds at most `lines` entries while reading; an unreadable file gives an empty text.
    if (static_cast<int>(tail.size()) > lines) tail.pop_front();
  }
  std::string text;
  for (const std::string& l : tail) text += "    | " + l + "\n";
  return text;
}

}  // namespace bench
