#include "shell/crash_recovery.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_backend.h"

namespace talvane::shell {
namespace {

using Clock = CrashRecovery::Clock;
using testing::Calls;

constexpr const char* loading_page = "talvane://localhost/index.html";

class CrashRecoveryWindow : public ::testing::Test {
 protected:
  // What the engine was handed since the last call, once the loop has run.
  Calls handed_over() {
    // Work still waiting on the main queue has to run before performed is read. Swapping with an
    // empty vector then lets each expectation see new calls only.
    queue->run_pending();
    Calls calls;
    calls.swap(window->performed);
    return calls;
  }

  // The wake-up does nothing because no loop runs here; handed_over runs the queue by hand.
  std::shared_ptr<MainQueue> queue = std::make_shared<MainQueue>([] {});
  // Members are initialised in the order they are declared, so the queue has to stay above the
  // window that is given it.
  std::shared_ptr<testing::FakeWindow> window = [this] {
    auto opened = testing::FakeWindow::open("main", queue);
    opened->opened_on(loading_page);
    return opened;
  }();
  // The tests pass this one instant for each crash, so repeated crashes always fall within the
  // same minute.
  Clock::time_point start = Clock::now();
};

TEST_F(CrashRecoveryWindow, TheLoadingPageComesBackWithItsStatusAheadOfWhatWaits) {
  window->page_loaded();
  ASSERT_TRUE(window->eval("starting"));
  ASSERT_TRUE(window->eval("still starting"));
  EXPECT_EQ(handed_over(), (Calls{"eval:starting", "eval:still starting"}));
  // The server's address is handed over while the dead page is still shown.
  ASSERT_TRUE(window->navigate("http://127.0.0.1:8765"));
  window->page_started();
  // The main queue has not run since navigate, so the server's address is still waiting when the
  // page is lost.
  window->web_process_crashed(loading_page, start);
  EXPECT_EQ(handed_over(), Calls{std::string("navigate:") + loading_page});
  window->page_loaded();
  // The scripts the lost page had already received are repeated in their old order, and only then
  // does the waiting navigation go. The other way round, the status would land on the wrong page.
  EXPECT_EQ(handed_over(),
            (Calls{"eval:starting", "eval:still starting", "navigate:http://127.0.0.1:8765"}));
}

TEST_F(CrashRecoveryWindow, APageTheEngineMovedOnToComesBackAloneAtItsAddress) {
  window->page_loaded();
  ASSERT_TRUE(window->eval("starting"));
  ASSERT_TRUE(window->navigate("http://127.0.0.1:8765"));
  EXPECT_EQ(handed_over(), (Calls{"eval:starting", "navigate:http://127.0.0.1:8765"}));
  window->page_loaded();
  // The engine reports a deeper address than the one the window was sent to, and the reported one
  // is what comes back.
  window->web_process_crashed("http://127.0.0.1:8765/projects/1", start);
  EXPECT_EQ(handed_over(), Calls{"navigate:http://127.0.0.1:8765/projects/1"});
}

TEST_F(CrashRecoveryWindow, WithTheAddressUnknownTheLastPageHandedOverComesBack) {
  window->page_loaded();
  ASSERT_TRUE(window->eval("failed"));
  EXPECT_EQ(handed_over(), Calls{"eval:failed"});
  // An empty address stands for an engine that cannot tell which page was lost.
  window->web_process_crashed("", start);
  EXPECT_EQ(handed_over(), Calls{std::string("navigate:") + loading_page});
  window->page_loaded();
  EXPECT_EQ(handed_over(), Calls{"eval:failed"});
}

TEST_F(CrashRecoveryWindow, ShowingTheWindowGivesBackAPageLeftCrashed) {
  window->page_loaded();
  // This uses up the allowance. Each round reports the page as loaded again, so that the next
  // crash hits a finished page.
  for (int crash = 0; crash < CrashRecovery::max_recoveries; ++crash) {
    EXPECT_TRUE(window->web_process_crashed(loading_page, start));
    EXPECT_EQ(handed_over().size(), 1U);
    window->page_loaded();
  }
  EXPECT_FALSE(window->web_process_crashed(loading_page, start));
  EXPECT_EQ(handed_over(), Calls{});
  ASSERT_TRUE(window->show());
  EXPECT_EQ(handed_over(), Calls{std::string("navigate:") + loading_page});
  window->page_loaded();
  // The first show already gave the page back, so a second one finds nothing left crashed and must
  // not reload a working page.
  ASSERT_TRUE(window->show());
  EXPECT_EQ(handed_over(), Calls{});
}

TEST_F(CrashRecoveryWindow, WhatWaitsGoesOnWhenNothingIsGivenBack) {
  window->page_loaded();
  for (int crash = 0; crash < CrashRecovery::max_recoveries; ++crash) {
    window->web_process_crashed(loading_page, start);
    (void)handed_over();
    window->page_loaded();
  }
  window->page_started();
  ASSERT_TRUE(window->navigate("http://127.0.0.1:8765"));
  // The allowance is spent, so the lost page is not reloaded. The waiting navigation must go out
  // all the same, or the window would stay on a dead page.
  window->web_process_crashed(loading_page, start);
  EXPECT_EQ(handed_over(), Calls{"navigate:http://127.0.0.1:8765"});
}

// The user's reload, as often as it comes, shows the page's last status
// again; the window's own navigation there starts afresh.
TEST_F(CrashRecoveryWindow, AReloadOfThePageEvaluatesItsScriptsAgain) {
  window->page_committed(loading_page);
  window->page_loaded();
  ASSERT_TRUE(window->eval("starting"));
  ASSERT_TRUE(window->eval("failed"));
  EXPECT_EQ(handed_over(), (Calls{"eval:starting", "eval:failed"}));
  for (int reload = 1; reload <= 2; ++reload) {
    SCOPED_TRACE(reload);
    window->page_started();
    window->page_committed(loading_page);
    EXPECT_EQ(handed_over(), Calls{});
    window->page_loaded();
    EXPECT_EQ(handed_over(), (Calls{"eval:starting", "eval:failed"}));
  }
  ASSERT_TRUE(window->navigate(loading_page));
  EXPECT_EQ(handed_over(), Calls{std::string("navigate:") + loading_page});
  window->page_committed(loading_page);
  window->page_loaded();
  EXPECT_EQ(handed_over(), Calls{});
  window->page_started();
  window->page_committed("http://127.0.0.1:8765/");
  window->page_loaded();
  EXPECT_EQ(handed_over(), Calls{});
}

// A newer runtime: the engine is made anew with the page it showed, and
// the crashes that follow are recovered as if none had come before.
TEST_F(CrashRecoveryWindow, AnEngineMadeAnewGetsThePageBackWithoutSpendingTheAllowance) {
  window->page_loaded();
  ASSERT_TRUE(window->eval("starting"));
  EXPECT_EQ(handed_over(), Calls{"eval:starting"});
  ASSERT_TRUE(window->navigate("http://127.0.0.1:8765"));
  window->page_started();
  window->engine_renewed(loading_page);
  EXPECT_EQ(handed_over(), Calls{std::string("navigate:") + loading_page});
  window->page_loaded();
  EXPECT_EQ(handed_over(), (Calls{"eval:starting", "navigate:http://127.0.0.1:8765"}));
  for (int crash = 0; crash < CrashRecovery::max_recoveries; ++crash) {
    window->page_loaded();
    EXPECT_TRUE(window->web_process_crashed("http://127.0.0.1:8765", start)) << "crash " << crash;
    EXPECT_EQ(handed_over(), Calls{"navigate:http://127.0.0.1:8765"});
  }
}

TEST_F(CrashRecoveryWindow, NothingComesBackToAWindowThatIsGone) {
  window->page_loaded();
  window->destroy();
  EXPECT_FALSE(window->web_process_crashed(loading_page, start));
  EXPECT_EQ(handed_over(), Calls{});
}

// The allowance: crashes and shows at the given second, and whether each
// gives a page back.
struct Step {
  enum Kind { crash, show } kind;
  // Seconds since the start of the case, in rising order within each case.
  int second;
  bool gives_back;
};

struct AllowanceCase {
  // Becomes part of the test's name, so it has to be unique and made of letters and digits.
  const char* name;
  std::vector<Step> steps;
};

class CrashRecoveryAllowance : public ::testing::TestWithParam<AllowanceCase> {};

TEST_P(CrashRecoveryAllowance, GivesBackAtMostThreeTimesAMinuteUntilTheWindowIsShown) {
  CrashRecovery recovery;
  recovery.opened_on(loading_page);
  const auto start = Clock::now();
  for (const auto& step : GetParam().steps) {
    // Time is computed, not waited for: a step at 900 is simply 900 seconds past the start.
    const auto now = start + std::chrono::seconds(step.second);
    const auto page =
        step.kind == Step::crash ? recovery.crashed(loading_page, now) : recovery.shown(now);
    // An empty address means that nothing is given back.
    EXPECT_EQ(!page.empty(), step.gives_back)
        << (step.kind == Step::crash ? "crash" : "show") << " at " << step.second << " s";
  }
}

// The minute slides, and a crash exactly 60 seconds old no longer counts: at 60 only the crashes
// at 30 and 59 do, so a third page is given back. A page given back by a show uses up one of the
// three: after the show at 4, the crashes at 5 and 6 are served and the one at 7 is left. A show
// that gives nothing still renews the allowance, which is why the crashes at 3, 4 and 5 all
// succeed after the one at 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, CrashRecoveryAllowance,
    ::testing::Values(
        AllowanceCase{"TheFourthCrashInAMinuteIsLeft",
                      {{Step::crash, 0, true}, {Step::crash, 10, true}, {Step::crash, 20, true},
                       {Step::crash, 59, false}}},
        AllowanceCase{"OnceLeftLaterCrashesAreLeftToo",
                      {{Step::crash, 0, true}, {Step::crash, 1, true}, {Step::crash, 2, true},
                       {Step::crash, 3, false}, {Step::crash, 300, false},
                       {Step::crash, 900, false}}},
        AllowanceCase{"ThreeInAnyMinuteAreAllGivenBack",
                      {{Step::crash, 0, true}, {Step::crash, 30, true}, {Step::crash, 59, true},
                       {Step::crash, 60, true}, {Step::crash, 95, true}, {Step::crash, 119, true},
                       {Step::crash, 120, true}}},
        AllowanceCase{"ShowingRenewsTheAllowance",
                      {{Step::crash, 0, true}, {Step::crash, 1, true}, {Step::crash, 2, true},
                       {Step::crash, 3, false}, {Step::show, 4, true}, {Step::crash, 5, true},
                       {Step::crash, 6, true}, {Step::crash, 7, false}}},
        AllowanceCase{"ShowingAWindowThatDidNotCrashGivesNothing",
                      {{Step::show, 0, false}, {Step::crash, 1, true}, {Step::show, 2, false},
                       {Step::crash, 3, true}, {Step::crash, 4, true}, {Step::crash, 5, true},
                       {Step::crash, 6, false}}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace talvane::shell
