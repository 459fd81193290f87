/*
 * Builds the thread primitives on pthreads, eventfd and the monotonic clock. An event keeps its
 * state twice, as an atomic flag for quick tests and as an eventfd that poll can watch, and Set
 * and Reset change both under one lock. The semaphore is a counter guarded by a mutex, with a
 * condition variable for its waiters.
 */
#include "platform/threads.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/interrupted_calls.h"

namespace platform {
namespace {

struct ThreadStart {
  ThreadEntry entry;
  void* argument;
};

void* RunThread(void* p) {
  // Copies the start record and frees it before the entry runs, so an entry that never returns
  // leaks nothing.
  ThreadStart start = *static_cast<ThreadStart*>(p);
  delete static_cast<ThreadStart*>(p);
  start.entry(start.argument);
  return nullptr;
}

}  // namespace

bool CreateThreadDetached(ThreadEntry entry, void* argument) {
  ThreadStart* start = new (std::nothrow) ThreadStart{entry, argument};
  if (start == nullptr) return false;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int r = pthread_create(&thread, &attr, RunThread, start);
  pthread_attr_destroy(&attr);
  // No thread took over the record, so it is freed here; after success it belongs to RunThread.
  if (r != 0) {
    delete start;
    return false;
  }
  return true;
}

ManualResetEvent::ManualResetEvent() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ManualResetEvent::~ManualResetEvent() {
  if (fd_ >= 0) close(fd_);
}

void ManualResetEvent::Set() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Writing only on the change to set keeps the eventfd counter at 0 or 1.
  if (set_.load(std::memory_order_relaxed)) return;
  set_.store(true, std::memory_order_release);
  if (fd_ >= 0) {
    const uint64_t one = 1;
    internal::RetryInterrupted([&] { return write(fd_, &one, sizeof(one)); });
  }
}

void ManualResetEvent::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!set_.load(std::memory_order_relaxed)) return;
  set_.store(false, std::memory_order_release);
  if (fd_ >= 0) {
    uint64_t value;
    // One read returns the counter to zero, so the descriptor stops polling readable.
    internal::RetryInterrupted([&] { return read(fd_, &value, sizeof(value)); });
  }
}

void CountingSemaphore::Acquire() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is tested again after each wake-up, since another thread may have taken the turn
  // first.
  released_.wait(lock, [this] { return free_ > 0; });
  --free_;
}

void CountingSemaphore::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++free_;
  }
  released_.notify_one();
}

bool ManualResetEvent::Wait(int timeout_ms) const {
  if (IsSet()) return true;
  if (fd_ < 0) return false;
  struct pollfd p = {fd_, POLLIN, 0};
  internal::RetryInterrupted([&] { return poll(&p, 1, timeout_ms); });
  // The flag decides, not poll's result: a Reset just after the wake-up gives false.
  return IsSet();
}

void Sleep(uint32_t milliseconds) {
  struct timespec t = {static_cast<time_t>(milliseconds / 1000),
                       static_cast<long>(milliseconds % 1000) * 1000000L};
  // nanosleep writes the remaining time back into `t`, so an interrupted sleep continues with the
  // rest.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

uint64_t GetTickCount64() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000u + static_cast<uint64_t>(t.tv_nsec) / 1000000u;
}

uint32_t GetTickCount() { return static_cast<uint32_t>(GetTickCount64()); }

}  // namespace platform
