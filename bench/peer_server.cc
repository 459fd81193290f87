/*
 * Turns a freshly started peer process into a measurable target, or stops it and reports the
 * failure with its log.
 */
#include "bench/peer_server.h"

#include "bench/process_memory.h"
#include "bench/server_ready.h"

namespace bench {

bool PeerServer::AwaitGreeting(const std::string& log, std::string* greeting, std::string* error) {
  if (WaitForGreeting(process_, target_.port, 10000, greeting, error)) {
    // The pid is captured by value, so the callback holds no reference to this object.
    const pid_t pid = process_.pid();
    target_.memory = [pid] { return ProcessTreeMemory(pid); };
    return true;
  }
  *error = std::string(name()) + ": " + *error + "\n" + LogTail(log);
  process_.Stop();
  return false;
}

}  // namespace bench
