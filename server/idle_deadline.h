// When an idle control connection times out, in milliseconds of the 64-bit tick count
// (platform::GetTickCount64). The sum is 64-bit, so that no timeout a setting can hold overflows
// it; a negative timeout counts as its unsigned value, beyond any run.
//
// Thread contract: pure functions.
#pragma once

#include <cstdint>

inline uint64_t IdleDeadline(uint64_t now_ms, int32_t timeout_seconds) {
  return now_ms + static_cast<uint64_t>(static_cast<uint32_t>(timeout_seconds)) * 1000u;
}

inline bool IdleDeadlinePassed(uint64_t now_ms, uint64_t deadline_ms) {
  return now_ms > deadline_ms;
}
