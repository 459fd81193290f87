#include "eventlog/log_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "platform/wide_string.h"

namespace {

class CountingTarget : public platform::MessageTarget {
 public:
  void Post(uint32_t message, uintptr_t, intptr_t) override {
    if (message == kLogNotification) ++posts;
  }
  std::atomic<int> posts{0};
};

TEST(LogQueue, FormatsOutsideTextAsAnArgument) {
  CountingTarget notify;
  LogTarget target(&notify);
  LogMessage(&target, u"%s", u"RETR %s%n");
  LogMessage(&target, u"%d %s", 220, u"Brivo FTP Server");
  LogMessage(nullptr, u"dropped");
  CLogMsg* a = target.TakeLogMessage();
  CLogMsg* b = target.TakeLogMessage();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->text(), u"RETR %s%n");
  EXPECT_EQ(b->text(), u"220 Brivo FTP Server");
  EXPECT_EQ(target.TakeLogMessage(), nullptr);
  EXPECT_EQ(notify.posts, 2);
  delete a;
  delete b;
}

TEST(LogQueue, ManyThreadsKeepTheirOwnOrderAndLoseNothing) {
  CountingTarget notify;
  LogTarget target(&notify);
  constexpr int kThreads = 8, kEach = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&target, t] {
      for (int i = 0; i < kEach; ++i) LogMessage(&target, u"%d %d", t, i);
    });
  }
  std::map<int, int> next;
  int taken = 0;
  auto drain = [&] {
    while (CLogMsg* m = target.TakeLogMessage()) {
      const std::string text = platform::WideToUtf8(m->text());
      const int t = std::stoi(text), i = std::stoi(text.substr(text.find(' ') + 1));
      EXPECT_EQ(i, next[t]) << "thread " << t;
      next[t] = i + 1;
      ++taken;
      delete m;
    }
  };
  while (taken < kThreads * kEach) drain();
  for (auto& th : threads) th.join();
  drain();
  EXPECT_EQ(taken, kThreads * kEach);
  EXPECT_EQ(notify.posts, kThreads * kEach);
}

}  // namespace
