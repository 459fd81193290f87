#include "platform/hash_memory_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace platform {
namespace {

size_t HardwareThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

TEST(HashMemoryPool, KeepsAnAreaWhileAnotherCheckRuns) {
  uint8_t* running = TakeHashMemory(kHashMemoryPoolBlockBytes);
  uint8_t* first = TakeHashMemory(kHashMemoryPoolBlockBytes);
  ASSERT_NE(running, nullptr);
  ASSERT_NE(first, nullptr);
  first[0] = 1;
  first[kHashMemoryPoolBlockBytes - 1] = 2;
  GiveBackHashMemory(first, kHashMemoryPoolBlockBytes);
  EXPECT_EQ(HashMemoryPoolFreeBlocks(), 1u);
  uint8_t* second = TakeHashMemory(kHashMemoryPoolBlockBytes);
  EXPECT_EQ(second, first);
  GiveBackHashMemory(second, kHashMemoryPoolBlockBytes);
  GiveBackHashMemory(running, kHashMemoryPoolBlockBytes);
  EXPECT_EQ(HashMemoryPoolFreeBlocks(), 0u);
}

TEST(HashMemoryPool, KeepsNothingOnceTheLastCheckEnds) {
  std::vector<uint8_t*> areas;
  for (size_t i = 0; i < HardwareThreads() + 2; ++i) {
    areas.push_back(TakeHashMemory(kHashMemoryPoolBlockBytes));
    ASSERT_NE(areas.back(), nullptr);
  }
  for (size_t i = 0; i + 1 < areas.size(); ++i) {
    GiveBackHashMemory(areas[i], kHashMemoryPoolBlockBytes);
    EXPECT_LE(HashMemoryPoolFreeBlocks(), HardwareThreads());
  }
  GiveBackHashMemory(areas.back(), kHashMemoryPoolBlockBytes);
  EXPECT_EQ(HashMemoryPoolFreeBlocks(), 0u);
  // Still usable afterwards.
  uint8_t* area = TakeHashMemory(kHashMemoryPoolBlockBytes);
  ASSERT_NE(area, nullptr);
  GiveBackHashMemory(area, kHashMemoryPoolBlockBytes);
  EXPECT_EQ(HashMemoryPoolFreeBlocks(), 0u);
}

TEST(HashMemoryPool, OtherSizesAreNotKept) {
  uint8_t* running = TakeHashMemory(kHashMemoryPoolBlockBytes);
  uint8_t* area = TakeHashMemory(4096 * 1024);
  ASSERT_NE(area, nullptr);
  area[4096 * 1024 - 1] = 1;
  GiveBackHashMemory(area, 4096 * 1024);
  EXPECT_EQ(HashMemoryPoolFreeBlocks(), 0u);
  GiveBackHashMemory(running, kHashMemoryPoolBlockBytes);
}

TEST(HashMemoryPool, ConcurrentUseIsConsistent) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 20; ++i) {
        uint8_t* area = TakeHashMemory(kHashMemoryPoolBlockBytes);
        ASSERT_NE(area, nullptr);
        area[i] = static_cast<uint8_t>(i);
        GiveBackHashMemory(area, kHashMemoryPoolBlockBytes);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(HashMemoryPoolFreeBlocks(), 0u);
}

}  // namespace
}  // namespace platform
