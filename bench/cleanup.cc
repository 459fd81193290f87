/*
 * Keeps a list of undo actions and runs them from whichever thread ends the run: the caller of
 * RunAllCleanups or the watcher thread. g_running_mutex is taken before g_actions_mutex, and the
 * second is held just long enough to take one action out of the map.
 */
#include "bench/cleanup.h"

#include <errno.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

namespace bench {
namespace {

std::mutex g_actions_mutex;
// Ids only grow, so the last entry of the ordered map is the newest action.
std::map<int, std::function<void()>> g_actions;  // guarded by g_actions_mutex
int g_next_id = 1;                               // guarded by g_actions_mutex
// Held while actions run, so that a signal arriving during a normal cleanup waits for it.
std::recursive_mutex g_running_mutex;

void WaitAndCleanUp(sigset_t signals, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int s;
  while (true) {
    // Computed again after each interruption, so that EINTR cannot stretch the limit.
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      s = 0;
      break;
    }
    const timespec wait{static_cast<time_t>(left.count() / 1000000000),
                        static_cast<long>(left.count() % 1000000000)};
    s = sigtimedwait(&signals, nullptr, &wait);
    // Interrupted (a sanitizer stopping every thread at exit does that): wait on.
    if (s > 0 || errno != EINTR) break;
  }
  if (s > 0) {
    std::fprintf(stderr, "\nvorsend-bench: stopped by signal %d; cleaning up\n", s);
  } else {
    std::fprintf(stderr, "\nvorsend-bench: over the time limit of %lld s; cleaning up\n",
                 static_cast<long long>(limit.count()));
  }
  RunAllCleanups();
  // _exit skips static destructors, which could otherwise run while the main thread is still using
  // those objects.
  _exit(s > 0 ? 130 : 2);
}

}  // namespace

int AddCleanup(std::function<void()> action) {
  std::lock_guard<std::mutex> lock(g_actions_mutex);
  const int id = g_next_id++;
  g_actions.emplace(id, std::move(action));
  return id;
}

void RunCleanup(int id) {
  // The mutex is recursive, so an action may itself call RunCleanup or RunAllCleanups on this
  // thread.
  std::lock_guard<std::recursive_mutex> running(g_running_mutex);
  std::function<void()> action;
  {
    std::lock_guard<std::mutex> lock(g_actions_mutex);
    auto it = g_actions.find(id);
    if (it == g_actions.end()) return;
    action = std::move(it->second);
    g_actions.erase(it);
  }
  action();
}

void RunAllCleanups() {
  std::lock_guard<std::recursive_mutex> running(g_running_mutex);
  while (true) {
    std::function<void()> action;
    {
      std::lock_guard<std::mutex> lock(g_actions_mutex);
      if (g_actions.empty()) return;
      auto newest = std::prev(g_actions.end());
      action = std::move(newest->second);
      g_actions.erase(newest);
    }
    // Called with g_actions_mutex released, so an action may call AddCleanup without a deadlock;
    // the loop then picks up the new entry too.
    action();
  }
}

void WatchStopSignalsAndTime(std::chrono::seconds limit) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  // sigtimedwait needs the signals blocked; otherwise their default action would end the process
  // before any cleanup.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread(WaitAndCleanUp, signals, limit).detach();
}

}  // namespace bench
