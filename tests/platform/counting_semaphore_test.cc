/*
 * Checks with real threads that CountingSemaphore admits no more holders than it has turns, and
 * that a release lets a waiter in. SemaphoreTurn holds a turn for a scope; Acquire and Release do
 * it by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/threads.h"

namespace {

TEST(CountingSemaphore, NeverMoreHoldersThanTurnsAndEveryoneGetsOne) {
  for (const unsigned turns : {1u, 3u}) {
    platform::CountingSemaphore semaphore(turns);
    std::atomic<unsigned> holding{0};
    std::atomic<unsigned> most{0};
    std::atomic<unsigned> done{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 12; ++i) {
      threads.emplace_back([&] {
        platform::SemaphoreTurn turn(semaphore);
        const unsigned now = holding.fetch_add(1) + 1;
        unsigned seen = most.load();
        // Raises the maximum to now. A failed exchange reloads seen, so the loop ends once another
        // thread has stored as much.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // Holding the turn for a while gives the other threads time to overlap with it.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Counted down while the turn is still held, so holding never exceeds the real number of
        // holders.
        holding.fetch_sub(1);
        done.fetch_add(1);
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_LE(most.load(), turns);
    EXPECT_GE(most.load(), 1u);
    EXPECT_EQ(done.load(), 12u);
  }
}

TEST(CountingSemaphore, AReleasedTurnWakesAWaiter) {
  platform::CountingSemaphore semaphore(1);
  semaphore.Acquire();
  std::atomic<bool> entered{false};
  std::thread waiter([&] {
    platform::SemaphoreTurn turn(semaphore);
    entered = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(entered.load()) << "no turn was free";
  semaphore.Release();
  waiter.join();
  EXPECT_TRUE(entered.load());
}

}  // namespace
