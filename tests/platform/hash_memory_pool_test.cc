/*
 * Checks the pool behind TakeHashMemory and GiveBackHashMemory, whose free areas
 * HashMemoryPoolFreeBlocks counts. An area of the block size is kept for reuse while another is
 * still out, and nothing is kept once the last one is back. The pool is shared by the whole
 * process, so each test gives back what it takes; otherwise the next would start from a changed
 * state.
 */
#include "platform/hash_memory_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

// hardware_concurrency may return 0 when the number is unknown, so at least 1 is used.
size_t HardwareThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

// The "THPeligible" value of the mapping that holds `address` in /proc/self/smaps; -1 when none.
int HugePageEligibility(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    unsigned long first = 0, end = 0;
    int eligible = 0;
    // A mapping starts with a line holding its address range, whose end is exclusive. The detail
    // lines that follow belong to that range until the next such line.
    if (std::sscanf(line.c_str(), "%lx-%lx ", &first, &end) == 2) {
      inside = first <= at && at < end;
    } else if (inside && std::sscanf(line.c_str(), "THPeligible: %d", &eligible) == 1) {
      return eligible;
    }
  }
  return -1;
}

bool SystemOffersHugePages() {
  std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
  std::stringstream text;
  text << enabled.rdbuf();
  // The kernel puts the active setting in brackets, as in "always [madvise] never". A file that
  // cannot be opened counts as no huge pages.
  return enabled && text.str().find("[never]") == std::string::npos;
}

TEST(HashMemoryPool, AreasAskForHugePages) {
  if (!SystemOffersHugePages()) GTEST_SKIP() << "the system offers no transparent huge pages";
  uint8_t* area = TakeHashMemory(kHashMemoryPoolBlockBytes);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(HugePageEligibility(area), 1);
  GiveBackHashMemory(area, kHashMemoryPoolBlockBytes);
}

TEST(HashMemoryPool, KeepsAnAreaWhileAnotherCheckRuns) {
  // Stays out during the test, so that the pool has a reason to keep the other area.
  uint8_t* running = TakeHashMemory(kHashMemoryPoolBlockBytes);
  uint8_t* first = TakeHashMemory(kHashMemoryPoolBlockBytes);
  ASSERT_NE(running, nullptr);
  ASSERT_NE(first, nullptr);
  // Writing both ends shows that the area is usable over its full length.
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
  // Two more than the limit checked below. With 4 hardware threads, 6 areas are taken and 5 given
  // back in the loop, of which at most 4 may be kept.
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
  // While this one is out an area of the block size would be kept, so the zero below can only be
  // due to the size.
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
        // In a lambda, a failed ASSERT only ends that thread's work, not the whole test.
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
