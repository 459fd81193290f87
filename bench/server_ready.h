// Waiting for a freshly started server to greet.
#pragma once

#include <cstdint>
#include <string>

#include "bench/child_process.h"

namespace bench {

// Polls 127.0.0.1:port until a 220 greeting arrives (true, *greeting holds its text), the process
// exits, or `timeout_ms` pass (false, *error says which).
bool WaitForGreeting(ChildProcess& process, uint16_t port, int timeout_ms, std::string* greeting,
                     std::string* error);

// The last lines of a log file, for error messages.
std::string LogTail(const std::string& path, int lines = 10);

}  // namespace bench
