/*
 * Holds one process-wide function pointer, exchanged atomically, and calls it on request; while it
 * is null nothing happens.
 */
#include "platform/sound.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<SoundHook> g_hook{nullptr};
}  // namespace

void SetExclamationSoundHook(SoundHook hook) { g_hook.store(hook, std::memory_order_release); }

void PlayExclamationSound() {
  if (SoundHook hook = g_hook.load(std::memory_order_acquire)) hook();
}

}  // namespace platform
