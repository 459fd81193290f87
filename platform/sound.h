// The exclamation sound. The window program installs the sound it plays; without a window
// (vorsendd) it is silent.
//
// Thread contract: PlayExclamationSound is safe from any thread; the hook is installed once,
// before other threads start, and must itself be safe from any thread.
#pragma once

namespace platform {

using SoundHook = void (*)();

void SetExclamationSoundHook(SoundHook hook);
void PlayExclamationSound();

}  // namespace platform
