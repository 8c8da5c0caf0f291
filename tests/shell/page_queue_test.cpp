#include "shell/page_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string_view>
#include <thread>
#include <vector>

namespace talvane::shell {
namespace {

PageAction script(std::string text) { return {PageAction::Kind::script, std::move(text)}; }
PageAction navigation(std::string url) { return {PageAction::Kind::navigation, std::move(url)}; }

// What drain hands over, as "eval:<text>" and "navigate:<url>".
std::vector<std::string> drained(PageQueue& queue) {
  std::vector<std::string> done;
  queue.drain([&](const PageAction& action) {
    done.push_back((action.kind == PageAction::Kind::script ? "eval:" : "navigate:") + action.text);
  });
  return done;
}

using Calls = std::vector<std::string>;

TEST(PageQueue, HoldsWhatIsHandedOverUntilTheFirstPageHasLoaded) {
  PageQueue queue;
  ASSERT_TRUE(queue.push(script("starting")));
  ASSERT_TRUE(queue.push(script("failed")));
  EXPECT_EQ(drained(queue), Calls{});
  queue.page_loaded();
  // The later message is the one left on the page.
  EXPECT_EQ(drained(queue), (Calls{"eval:starting", "eval:failed"}));
  EXPECT_EQ(drained(queue), Calls{});
}

TEST(PageQueue, ANavigationHoldsWhatFollowsUntilTheNewPageHasLoaded) {
  PageQueue queue;
  queue.page_loaded();
  for (auto action : {script("a"), navigation("http://x/"), script("b"), script("c")})
    ASSERT_TRUE(queue.push(action));
  EXPECT_EQ(drained(queue), (Calls{"eval:a", "navigate:http://x/"}));
  // The engine's own report of the start comes later and changes nothing.
  queue.page_started();
  EXPECT_EQ(drained(queue), Calls{});
  queue.page_loaded();
  EXPECT_EQ(drained(queue), (Calls{"eval:b", "eval:c"}));
}

TEST(PageQueue, ANavigationWithNothingAheadGoesWhileThePageStillLoads) {
  PageQueue queue;
  for (auto action : {navigation("http://x/"), script("b")}) ASSERT_TRUE(queue.push(action));
  EXPECT_EQ(drained(queue), Calls{"navigate:http://x/"});
  // The page it cut short ends, given up; what follows waits for x.
  queue.page_abandoned();
  EXPECT_EQ(drained(queue), Calls{});
  queue.page_started();
  EXPECT_EQ(drained(queue), Calls{});
  queue.page_loaded();
  EXPECT_EQ(drained(queue), Calls{"eval:b"});
}

TEST(PageQueue, ANavigationBehindAScriptWaitsForThePageTheScriptIsFor) {
  PageQueue queue;
  for (auto action : {script("a"), navigation("http://x/")}) ASSERT_TRUE(queue.push(action));
  EXPECT_EQ(drained(queue), Calls{});
  queue.page_loaded();
  EXPECT_EQ(drained(queue), (Calls{"eval:a", "navigate:http://x/"}));
}

// How the engine may report the page a navigation cut short, and how the
// navigation's own page ends: what follows the navigation is handed over
// only once that page has loaded.
TEST(PageQueue, WhatFollowsAnEarlyNavigationWaitsForItsPageHoweverTheCutPageEnds) {
  struct Case {
    const char* name;
    std::vector<const char*> events;  // before the navigation's page has loaded
    const char* last;                 // the event that ends its load
  };
  const std::vector<Case> cases{
      {"the cut page ends given up", {"abandoned", "started"}, "loaded"},
      {"the cut page had not started", {"started"}, "loaded"},
      {"the cut page reports its start late", {"started", "abandoned", "started"}, "loaded"},
      {"the navigation's page is itself given up for the next", {"started"}, "abandoned"},
  };
  for (const auto& each : cases) {
    PageQueue queue;
    for (auto action : {navigation("http://x/"), script("b")}) ASSERT_TRUE(queue.push(action));
    EXPECT_EQ(drained(queue), Calls{"navigate:http://x/"}) << each.name;
    auto report = [&](std::string_view event) {
      if (event == "started") queue.page_started();
      if (event == "abandoned") queue.page_abandoned();
      if (event == "loaded") queue.page_loaded();
    };
    for (const char* event : each.events) {
      report(event);
      EXPECT_EQ(drained(queue), Calls{}) << each.name << ", after " << event;
    }
    report(each.last);
    if (std::string_view(each.last) == "abandoned") {
      // The page given up for another one: the queue waits for that one.
      EXPECT_EQ(drained(queue), Calls{}) << each.name;
      queue.page_started();
      queue.page_loaded();
    }
    EXPECT_EQ(drained(queue), Calls{"eval:b"}) << each.name;
  }
}

TEST(PageQueue, APageGivenUpWithNoNavigationOfTheQueuesCountsAsLoaded) {
  PageQueue queue;
  ASSERT_TRUE(queue.push(script("a")));
  queue.page_abandoned();
  EXPECT_EQ(drained(queue), Calls{"eval:a"});
}

TEST(PageQueue, ARefusedNavigationLeavesTheQueueAsItWas) {
  PageQueue while_loading;
  for (auto action : {navigation("http://x/"), script("b")}) ASSERT_TRUE(while_loading.push(action));
  // The page still loads, and b waits for it.
  while_loading.drain([&](const PageAction&) { while_loading.navigation_refused(); });
  EXPECT_EQ(drained(while_loading), Calls{});
  while_loading.page_loaded();
  EXPECT_EQ(drained(while_loading), Calls{"eval:b"});

  PageQueue loaded;
  loaded.page_loaded();
  for (auto action : {navigation("http://x/"), script("b")}) ASSERT_TRUE(loaded.push(action));
  Calls done;
  loaded.drain([&](const PageAction& action) {
    done.push_back(action.text);
    if (action.kind == PageAction::Kind::navigation) loaded.navigation_refused();
  });
  EXPECT_EQ(done, (Calls{"http://x/", "b"}));
}

TEST(PageQueue, APageThatStartsLoadingHoldsTheQueueAgain) {
  PageQueue queue;
  queue.page_loaded();
  queue.page_started();  // e.g. the page navigated by itself
  ASSERT_TRUE(queue.push(script("a")));
  EXPECT_EQ(drained(queue), Calls{});
  queue.page_loaded();
  EXPECT_EQ(drained(queue), Calls{"eval:a"});
}

TEST(PageQueue, AClosedQueueDropsWhatWaitsAndTakesNothingMore) {
  PageQueue queue;
  ASSERT_TRUE(queue.push(script("a")));
  queue.close();
  EXPECT_FALSE(queue.push(script("b")));
  queue.page_loaded();
  EXPECT_EQ(drained(queue), Calls{});
}

TEST(PageQueue, KeepsEachThreadsOrderWhileTheMainThreadDrains) {
  constexpr int threads = 4;
  constexpr int per_thread = 500;
  PageQueue queue;
  queue.page_loaded();
  std::atomic<int> finished{0};
  std::vector<std::thread> pushers;
  for (int t = 0; t < threads; ++t)
    pushers.emplace_back([&, t] {
      for (int i = 0; i < per_thread; ++i)
        queue.push(script(std::to_string(t) + ":" + std::to_string(i)));
      ++finished;
    });
  std::map<int, int> next;  // thread -> the index it must hand over next
  int seen = 0;
  auto check = [&](const PageAction& action) {
    const auto colon = action.text.find(':');
    const int t = std::stoi(action.text.substr(0, colon));
    EXPECT_EQ(std::stoi(action.text.substr(colon + 1)), next[t]) << "thread " << t;
    ++next[t];
    ++seen;
  };
  while (finished < threads) queue.drain(check);
  queue.drain(check);
  for (auto& pusher : pushers) pusher.join();
  EXPECT_EQ(seen, threads * per_thread);
}

}  // namespace
}  // namespace talvane::shell
