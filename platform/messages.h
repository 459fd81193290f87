// Posted window messages: what the engine hands to the window (or to vorsendd's loop) without
// ever waiting for it.
//
// Thread contract: Post may be called from any thread and must never block for long; it may be
// called while the receiver is busy.
#pragma once

#include <cstdint>

namespace platform {

constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_USER = 0x0400;

class MessageTarget {
 public:
  virtual ~MessageTarget() = default;
  // Queues the message for the receiver's thread.
  virtual void Post(uint32_t message, uintptr_t wparam, intptr_t lparam) = 0;
};

}  // namespace platform
