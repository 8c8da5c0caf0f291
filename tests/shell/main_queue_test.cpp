/*
 * Checks that a MainQueue runs posted tasks in order on the thread it was made on, and how often
 * it asks to be woken. A post calls the Loop's wake, which sets a flag; run_once waits for that
 * flag and then runs the queue on the test's thread. Closing the queue ends this path, and tasks
 * still waiting are released without being run.
 */
#include "shell/main_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace talvane::shell {
namespace {

using namespace std::chrono_literals;

// A main loop in miniature: the wake-up is a flag and a condition variable,
// and run_once waits for it the way a backend's loop waits for its source or
// message.
class Loop {
 public:
  Loop() : queue([this] { wake(); }) {}

  // Runs on whichever thread posts, so the flag is set under the mutex.
  void wake() {
    {
      std::lock_guard guard(mutex_);
      awake_ = true;
      ++wakes;
    }
    changed_.notify_all();
  }

  bool run_once(std::chrono::milliseconds limit = 10s) {
    {
      std::unique_lock lock(mutex_);
      // The predicate catches a wake-up that came before the wait and ignores spurious ones. The
      // limit turns a lost wake-up into a failed test instead of a hang.
      if (!changed_.wait_for(lock, limit, [&] { return awake_; })) return false;
      // Cleared before the queue runs, so that a post made by a running task sets it again for the
      // next round. Clearing it afterwards would lose that wake-up.
      awake_ = false;
    }
    // The mutex is released by now. A task may post, which calls wake, and that would deadlock on
    // a mutex still held here.
    queue.run_pending();
    return true;
  }

  MainQueue queue;
  std::atomic<int> wakes{0};

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool awake_ = false;
};

TEST(MainQueue, RunsEveryTaskInTheOrderEachThreadPostedIt) {
  constexpr int threads = 4;
  constexpr int per_thread = 500;
  Loop loop;
  std::map<int, int> next;  // touched by the tasks only, on the main thread
  std::atomic<int> ran{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < threads; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < per_thread; ++i)
        loop.queue.post([&, t, i] {
          EXPECT_TRUE(loop.queue.on_main_thread());
          // A missing entry starts at 0, the first index each thread posts.
          EXPECT_EQ(next[t]++, i) << "thread " << t;
          ++ran;
        });
    });
  while (ran < threads * per_thread) ASSERT_TRUE(loop.run_once());
  for (auto& poster : posters) poster.join();
  EXPECT_EQ(ran, threads * per_thread);
  // Posts that find a wake-up outstanding share it.
  EXPECT_LE(loop.wakes, threads * per_thread);
}

TEST(MainQueue, OneWakeUpServesEveryPostUntilTheQueueRuns) {
  Loop loop;
  std::vector<int> order;
  for (int i = 0; i < 3; ++i) loop.queue.post([&, i] { order.push_back(i); });
  // The first post asks for the wake-up, and the other two find it outstanding.
  EXPECT_EQ(loop.wakes, 1);
  ASSERT_TRUE(loop.run_once());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  loop.queue.post([&] { order.push_back(3); });
  EXPECT_EQ(loop.wakes, 2);
}

TEST(MainQueue, WhatATaskPostsRunsOnTheNextWakeUp) {
  Loop loop;
  std::vector<std::string> order;
  loop.queue.post([&] {
    order.push_back("first");
    loop.queue.post([&] { order.push_back("posted by first"); });
  });
  loop.queue.post([&] { order.push_back("second"); });
  // One run takes only what was waiting when it began, so a task that keeps posting cannot hold up
  // the loop.
  ASSERT_TRUE(loop.run_once());
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
  ASSERT_TRUE(loop.run_once());
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "posted by first"}));
}

TEST(MainQueue, ClosingReleasesWhatWaitsAndDropsLaterPosts) {
  Loop loop;
  auto window = std::make_shared<int>(0);
  std::weak_ptr<int> watched = window;
  loop.queue.post([window] { ++*window; });
  // The task is now the only owner, so the weak pointer expires only if close destroys the task.
  window.reset();
  loop.queue.close();
  EXPECT_TRUE(watched.expired());  // nothing leaked with the task
  const int wakes = loop.wakes;
  bool ran = false;
  loop.queue.post([&] { ran = true; });
  EXPECT_EQ(loop.wakes, wakes);
  loop.queue.run_pending();
  EXPECT_FALSE(ran);
}

TEST(MainQueue, KnowsTheThreadItWasMadeOn) {
  Loop loop;
  EXPECT_TRUE(loop.queue.require_main_thread("show").ok());
  std::thread([&] {
    const auto off = loop.queue.require_main_thread("show");
    ASSERT_FALSE(off.ok());
    EXPECT_EQ(off.error().message, "show must be called on the main thread");
  }).join();
}

}  // namespace
}  // namespace talvane::shell
