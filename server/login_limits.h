// The limits on logging in: a connection that never logs in does not keep its session slot, and
// wrong passwords cost the client time rather than the server memory.
//
// Thread contract: pure functions and waits on the calling session's thread.
#pragma once

#include <cstdint>

#include "platform/threads.h"

// A connection that has not logged in this long after its greeting is ended as an idle one is,
// whatever the idle timeout says.
constexpr uint32_t kLoginWindowMs = 60 * 1000;
// The pause before the reply to a wrong password.
constexpr uint32_t kFailedLoginPauseMs = 1000;
// The failed PASS that ends its session.
constexpr int kFailedLoginsPerSession = 3;

// True when at least `window_ms` have passed from the tick count `greeted_at` to `now`. The time
// is the difference of the two, so neither the wrap of the tick count nor any window overflows.
inline bool LoginWindowClosed(uint32_t greeted_at, uint32_t now,
                              uint32_t window_ms = kLoginWindowMs) {
  return now - greeted_at >= window_ms;
}

// Waits `pause_ms` before a wrong password is answered; returns at once when `stop` (if given)
// is or becomes signalled, so that a stopping server does not wait for the pause.
void PauseAfterFailedLogin(const platform::ManualResetEvent* stop,
                           uint32_t pause_ms = kFailedLoginPauseMs);
