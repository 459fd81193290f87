#include "platform/hash_memory_pool.h"

#include <sys/mman.h>

#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace {

struct Pool {
  std::mutex mutex;
  std::vector<uint8_t*> free;  // areas waiting for the next check
  size_t in_use = 0;           // pooled-size areas now lent to checks
  size_t capacity = 1;         // at most one kept area per hardware thread
};

// Never destroyed: a check on another thread may still return its area while the process exits.
Pool& GetPool() {
  static Pool* const pool = [] {
    auto* p = new Pool;
    const unsigned threads = std::thread::hardware_concurrency();
    p->capacity = threads > 0 ? threads : 1;
    return p;
  }();
  return *pool;
}

uint8_t* MapBlock(size_t bytes) {
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  // Argon2 touches the whole area, much of it at random: in 2 MiB pages a fresh area takes a few
  // hundred faults instead of about 5,000 and the walk misses the TLB far less (measured here:
  // about a fifth less processor time per check). Where the system has no such pages the advice
  // fails and the area works as it is.
  madvise(memory, bytes, MADV_HUGEPAGE);
  return static_cast<uint8_t*>(memory);
}

}  // namespace

uint8_t* TakeHashMemory(size_t bytes) {
  if (bytes != kHashMemoryPoolBlockBytes) return MapBlock(bytes);
  Pool& pool = GetPool();
  {
    std::lock_guard lock(pool.mutex);
    if (!pool.free.empty()) {
      uint8_t* memory = pool.free.back();
      pool.free.pop_back();
      ++pool.in_use;
      return memory;
    }
  }
  uint8_t* memory = MapBlock(bytes);
  if (memory != nullptr) {
    std::lock_guard lock(pool.mutex);
    ++pool.in_use;
  }
  return memory;
}

void GiveBackHashMemory(uint8_t* memory, size_t bytes) {
  if (memory == nullptr) return;
  if (bytes != kHashMemoryPoolBlockBytes) {
    munmap(memory, bytes);
    return;
  }
  Pool& pool = GetPool();
  std::vector<uint8_t*> released;
  {
    std::lock_guard lock(pool.mutex);
    --pool.in_use;
    if (pool.in_use > 0 && pool.free.size() < pool.capacity) {
      pool.free.push_back(memory);
      return;
    }
    // The last check running: nothing is kept while no check runs.
    released.swap(pool.free);
    released.push_back(memory);
  }
  for (uint8_t* area : released) munmap(area, kHashMemoryPoolBlockBytes);
}

size_t HashMemoryPoolFreeBlocks() {
  Pool& pool = GetPool();
  std::lock_guard lock(pool.mutex);
  return pool.free.size();
}

}  // namespace platform
