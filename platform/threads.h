// Threads, events, locks, sleeping and the millisecond tick count.
//
// Thread contract: every function and object here may be used from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

using ThreadEntry = void (*)(void* argument);

// Starts `entry(argument)` on a new detached thread. False when the thread cannot be started.
bool CreateThreadDetached(ThreadEntry entry, void* argument);

// A manual-reset event: stays signalled from Set until Reset. Besides the test without waiting,
// it offers a descriptor that polls readable while the event is signalled, so that a thread
// waiting on a socket can also wake at once when the event is set.
class ManualResetEvent final {
 public:
  ManualResetEvent();
  ~ManualResetEvent();
  ManualResetEvent(const ManualResetEvent&) = delete;
  ManualResetEvent& operator=(const ManualResetEvent&) = delete;

  bool valid() const { return fd_ >= 0; }
  void Set();
  void Reset();
  bool IsSet() const { return set_.load(std::memory_order_acquire); }
  // Waits until the event is signalled, at most `timeout_ms`. True when signalled.
  bool Wait(int timeout_ms) const;
  int poll_fd() const { return fd_; }

 private:
  std::mutex mutex_;  // orders Set and Reset so the descriptor and the flag agree
  std::atomic<bool> set_{false};
  int fd_ = -1;
};

// A critical section (not recursive); use with std::lock_guard / CriticalSectionLock.
class CriticalSection final {
 public:
  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }
  // For std::lock_guard.
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

using CriticalSectionLock = std::lock_guard<CriticalSection>;

// A counting semaphore: at most `count` turns are held at once, and Acquire waits until one is
// free. Turns are handed out in no particular order.
class CountingSemaphore final {
 public:
  explicit CountingSemaphore(unsigned count) : free_(count) {}
  CountingSemaphore(const CountingSemaphore&) = delete;
  CountingSemaphore& operator=(const CountingSemaphore&) = delete;

  void Acquire();
  void Release();

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  unsigned free_;  // guarded by mutex_
};

// Holds one turn of a semaphore for its scope.
class SemaphoreTurn final {
 public:
  explicit SemaphoreTurn(CountingSemaphore& semaphore) : semaphore_(semaphore) {
    semaphore_.Acquire();
  }
  ~SemaphoreTurn() { semaphore_.Release(); }
  SemaphoreTurn(const SemaphoreTurn&) = delete;
  SemaphoreTurn& operator=(const SemaphoreTurn&) = delete;

 private:
  CountingSemaphore& semaphore_;
};

void Sleep(uint32_t milliseconds);

// Milliseconds since an arbitrary start, as a 32-bit count that wraps after about 49.7 days.
uint32_t GetTickCount();

// Milliseconds since an arbitrary start, as a 64-bit count that never wraps: for deadlines that
// must hold for any span.
uint64_t GetTickCount64();

// True when the tick count `now` has passed `deadline`, correct across the wrap as long as the two
// are less than 2^31 ms (about 24.8 days) apart.
inline bool TickPassed(uint32_t now, uint32_t deadline) {
  return static_cast<int32_t>(now - deadline) > 0;
}

}  // namespace platform
