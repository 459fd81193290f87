/*
 * Raises the transfer abort, stops the server, then polls the count of live threads until it
 * reaches zero or the wait runs out.
 */
#include "server/server_shutdown.h"

#include "fileservice/transfer_abort.h"
#include "platform/threads.h"
#include "server/listener.h"

namespace {

constexpr uint32_t kPollMs = 10;

}  // namespace

int ShutdownServer(int wait_ms) {
  AbortTransfers();
  StopServer();
  const uint32_t start = platform::GetTickCount();
  while (LiveServerThreads() > 0 &&
         platform::GetTickCount() - start < static_cast<uint32_t>(wait_ms)) {
    platform::Sleep(kPollMs);
  }
  // Counted again, because the last thread may have ended during the final sleep.
  if (LiveServerThreads() > 0) return 0;
  AllowTransfers();
  return 1;
}
