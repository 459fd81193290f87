/*
 * Checks the log queue from both ends: messages are formatted and queued by one call, then taken
 * out oldest first by another, with a notification posted to the target's listener. Whoever takes
 * a message owns it and deletes it, and a null result means the queue is empty.
 */
#include "eventlog/log_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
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
  // Atomic because Post runs on whichever thread logs, eight at once in the last test.
  std::atomic<int> posts{0};
};

TEST(LogQueue, FormatsOutsideTextAsAnArgument) {
  CountingTarget notify;
  LogTarget target(&notify);
  // The percent signs arrive as an argument, not as the format, so they must come out unchanged.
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

TEST(LogQueue, AMessageCarriesItsOriginBesideItsText) {
  LogTarget target(nullptr);
  LogOrigin origin;
  origin.connection = 42;
  std::strcpy(origin.address, "192.0.2.7");
  LogMessageFrom(&target, origin, u"%s", u"USER bob");
  LogMessage(&target, u"Cannot bind to port");
  CLogMsg* session_line = target.TakeLogMessage();
  CLogMsg* server_line = target.TakeLogMessage();
  ASSERT_NE(session_line, nullptr);
  ASSERT_NE(server_line, nullptr);
  EXPECT_EQ(session_line->text(), u"USER bob") << "the text alone";
  EXPECT_EQ(session_line->origin().connection, 42u);
  EXPECT_STREQ(session_line->origin().address, "192.0.2.7");
  EXPECT_EQ(server_line->origin().connection, 0u) << "the server's own line has none";
  EXPECT_STREQ(server_line->origin().address, "");
  delete session_line;
  delete server_line;
}

TEST(LogQueue, ManyThreadsKeepTheirOwnOrderAndLoseNothing) {
  CountingTarget notify;
  LogTarget target(&notify);
  // Eight threads with 5000 messages each make 40000 in all.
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
      // A missing map entry starts at 0, so the first message of a thread must carry 0. After "3
      // 17", thread 3 must next deliver 18; a gap, repeat or swap within one thread fails here,
      // while threads may interleave freely.
      EXPECT_EQ(i, next[t]) << "thread " << t;
      next[t] = i + 1;
      ++taken;
      delete m;
    }
  };
  while (taken < kThreads * kEach) drain();
  // Taking the last message does not prove its notification was counted, so the threads are joined
  // before posts is compared.
  for (auto& th : threads) th.join();
  drain();
  EXPECT_EQ(taken, kThreads * kEach);
  EXPECT_EQ(notify.posts, kThreads * kEach);
}

}  // namespace
