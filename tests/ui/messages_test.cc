// Messages posted to a window from other threads: all arrive, each thread's in its order, while
// the receiver runs modally; identical posts that wait together are handled once, and what they
// stand for is never lost; posting after the window is gone does nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/dialog.h"
#include "tests/ui/ui_test_support.h"

namespace {

constexpr uint32_t kLogNotice = platform::WM_USER + 203;

class Receiver final : public platform::ui::Dialog {
 public:
  // `delivered`, when given, counts every notice and command that reaches a Receiver; it outlives
  // the window.
  explicit Receiver(int expected, int* delivered = nullptr)
      : Dialog(ui_test::ProgramModule(), 140), expected_(expected), delivered_(delivered) {}
  std::map<uintptr_t, std::vector<intptr_t>> received;  // thread -> sequence numbers
  int commands = 0;

 protected:
  void OnMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) override {
    if (message == kLogNotice) {
      if (delivered_ != nullptr) ++*delivered_;
      received[wparam].push_back(lparam);
      if (++count_ == expected_) EndDialog(1);
      return;
    }
    Dialog::OnMessage(message, wparam, lparam);
  }
  void OnCommand(int id, int code) override {
    if (id == 1018 && code == 0) {
      ++commands;
      if (delivered_ != nullptr) ++*delivered_;
    }
    Dialog::OnCommand(id, code);
  }

 private:
  int expected_;
  int* delivered_;
  int count_ = 0;
};

TEST(PostedMessagesTest, EveryThreadsPostsArriveInItsOrder) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 5000;
  Receiver window(kThreads * kPerThread);
  std::shared_ptr<platform::MessageTarget> target = window.message_target();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([target, t] {
      for (int i = 0; i < kPerThread; ++i) {
        target->Post(kLogNotice, static_cast<uintptr_t>(t), i);
        if (i % 100 == 0) target->Post(platform::WM_COMMAND, 1018, 0);
      }
    });
  }
  EXPECT_EQ(window.DoModal(), 1);
  for (auto& thread : threads) thread.join();
  ASSERT_EQ(window.received.size(), static_cast<size_t>(kThreads));
  for (const auto& [thread, sequence] : window.received) {
    ASSERT_EQ(sequence.size(), static_cast<size_t>(kPerThread)) << "thread " << thread;
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(sequence[i], i) << "thread " << thread;
  }
  ui_test::Settle();
  EXPECT_EQ(window.commands, kThreads * kPerThread / 100);
}

// A receiver that drains a shared count of work on each notification, as the window drains the
// log queue.
class Drainer final : public platform::ui::Dialog {
 public:
  explicit Drainer(int quiet_ms = 0) : Dialog(ui_test::ProgramModule(), 140) {
    MergeWaitingPosts(kLogNotice, 0, quiet_ms);
  }
  std::atomic<long> queued{0};
  long drained = 0;
  int deliveries = 0;
  // Posts once more from inside the first handling.
  bool repost_once = false;

 protected:
  void OnMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) override {
    if (message != kLogNotice) return Dialog::OnMessage(message, wparam, lparam);
    ++deliveries;
    drained += queued.exchange(0);
    if (repost_once) {
      repost_once = false;
      queued.fetch_add(1);
      PostMessage(kLogNotice, 0, 0);
    }
  }
};

// Handles events until `done` holds, for ten seconds at most.
bool Within10s(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < end) {
    platform::ui::Application::ProcessPendingEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

void PostFromThreads(Drainer& window, int threads, int per_thread) {
  std::shared_ptr<platform::MessageTarget> target = window.message_target();
  std::vector<std::thread> posters;
  for (int t = 0; t < threads; ++t) {
    posters.emplace_back([&window, target, per_thread] {
      for (int i = 0; i < per_thread; ++i) {
        window.queued.fetch_add(1);
        target->Post(kLogNotice, 0, 0);
      }
    });
  }
  for (auto& poster : posters) poster.join();
}

TEST(PostedMessagesTest, IdenticalWaitingPostsAreHandledOnceAndNothingIsLost) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 20000;
  {
    SCOPED_TRACE("posted while the receiver is busy elsewhere");
    Drainer window;
    PostFromThreads(window, kThreads, kPerThread);
    ui_test::Settle();
    EXPECT_EQ(window.deliveries, 1);
    EXPECT_EQ(window.drained, kThreads * kPerThread);
  }
  {
    SCOPED_TRACE("posted while the receiver handles them");
    Drainer window;
    std::thread posting([&window] { PostFromThreads(window, kThreads, kPerThread); });
    for (int i = 0; i < 200; ++i) platform::ui::Application::ProcessPendingEvents();
    posting.join();
    ui_test::Settle();
    EXPECT_GE(window.deliveries, 1);
    EXPECT_LT(window.deliveries, kThreads * kPerThread);
    EXPECT_EQ(window.drained, kThreads * kPerThread);
  }
  {
    SCOPED_TRACE("a post made while its like is being handled comes again");
    Drainer window;
    window.repost_once = true;
    window.queued.fetch_add(1);
    window.PostMessage(kLogNotice, 0, 0);
    ui_test::Settle();
    EXPECT_EQ(window.deliveries, 2);
    EXPECT_EQ(window.drained, 2);
  }
  {
    SCOPED_TRACE("posts in the quiet time after a delivery come once at its end");
    Drainer window(50);
    window.queued.fetch_add(1);
    window.PostMessage(kLogNotice, 0, 0);
    ui_test::Settle();
    ASSERT_EQ(window.deliveries, 1);
    PostFromThreads(window, kThreads, kPerThread);
    const long total = kThreads * kPerThread + 1;
    ASSERT_TRUE(Within10s([&] { return window.drained == total; }));
    EXPECT_GE(window.deliveries, 2);
    EXPECT_LT(window.deliveries, total);
    // Once the quiet time is over nothing is left waiting: a later post comes by itself.
    const int deliveries = window.deliveries;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ui_test::Settle();
    window.queued.fetch_add(1);
    window.PostMessage(kLogNotice, 0, 0);
    ASSERT_TRUE(Within10s([&] { return window.drained == total + 1; }));
    EXPECT_GE(window.deliveries, deliveries + 1);
  }
}

TEST(PostedMessagesTest, PostingAfterTheWindowIsGoneDoesNothing) {
  int delivered = 0;
  std::shared_ptr<platform::MessageTarget> target;
  {
    // A live window gets what is posted to it, so the count below can see a delivery.
    Receiver window(1, &delivered);
    window.message_target()->Post(kLogNotice, 0, 0);
    EXPECT_EQ(window.DoModal(), 1);
    ASSERT_EQ(delivered, 1);
  }
  {
    auto window = std::make_unique<Receiver>(1, &delivered);
    target = window->message_target();
    target->Post(kLogNotice, 0, 0);  // queued, then dropped with the window
    target->Post(platform::WM_COMMAND, 1018, 0);
  }
  std::thread late([target] {
    for (int i = 0; i < 1000; ++i) target->Post(platform::WM_COMMAND, 1018, 0);
  });
  late.join();
  ui_test::Settle();
  EXPECT_EQ(delivered, 1) << "a message reached a window that is gone";
}

}  // namespace
