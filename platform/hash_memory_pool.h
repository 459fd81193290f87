// Work memory for password checks, reused across checks: each Argon2 check needs a large area
// (19 MiB). Mapping and unmapping it for every check makes concurrent checks in one process
// contend on the address-space lock, page faults and TLB shootdowns; reusing a few areas avoids
// that. When the last running check ends, every kept area goes back to the system, so a server
// with no check running keeps none (and needs no thread to age them out).
//
// Thread contract: safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Size of the areas kept for reuse: Argon2 with m=19456 KiB. Other sizes are mapped and unmapped
// each time.
constexpr size_t kHashMemoryPoolBlockBytes = 19456u * 1024u;

// Gives `bytes` of page-aligned memory (contents undefined), or nullptr when none can be mapped.
uint8_t* TakeHashMemory(size_t bytes);

// Takes back memory from TakeHashMemory with the same `bytes`. The caller wipes it first. Kept for
// the next check while other checks still run, else unmapped.
void GiveBackHashMemory(uint8_t* memory, size_t bytes);

// Number of areas now waiting for reuse (for tests).
size_t HashMemoryPoolFreeBlocks();

}  // namespace platform
