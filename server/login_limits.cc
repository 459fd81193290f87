#include "server/login_limits.h"

#include <algorithm>

void PauseAfterFailedLogin(const platform::ManualResetEvent* stop, uint32_t pause_ms) {
  if (stop == nullptr || !stop->valid()) {
    platform::Sleep(pause_ms);
    return;
  }
  // Waited in steps that fit the event's int timeout; a pause of any length waits it out whole.
  const uint32_t start = platform::GetTickCount();
  while (!stop->IsSet()) {
    const uint32_t waited = platform::GetTickCount() - start;
    if (waited >= pause_ms) return;
    stop->Wait(static_cast<int>(std::min<uint32_t>(pause_ms - waited, 1u << 30)));
  }
}
