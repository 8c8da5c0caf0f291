// The supervision after the start-up, against real children of the fake
// Vorn Main: what an ending child leads to, a Vorn Main of someone else's
// going away, a retry on request and a late answer.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fake_vorn_main_control.h"
#include "free_port.h"
#include "main/exit.h"
#include "os/system.h"
#include "platform.h"
#include "recording_app.h"
#include "server/probe.h"
#include "server/server_slot.h"
#include "server/startup.h"
#include "server/status.h"
#include "server/supervision.h"
#include "temp_folder.h"
#include "test_system.h"
#include "tray/handlers.h"

namespace talvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Calls = std::vector<std::string>;
using Knobs = std::map<std::string, std::string>;

std::string eval_of(std::string_view text, bool error) {
  return "eval:" + status_script(text, error);
}

// What reached the page: scripts and navigations, not the window's showing.
Calls page_calls(const Calls& calls) {
  Calls page;
  for (const auto& call : calls)
    if (call.starts_with("eval:") || call.starts_with("navigate:") || call == "home")
      page.push_back(call);
  return page;
}

Calls after(const Calls& calls, std::size_t skipped) {
  return Calls(calls.begin() + static_cast<std::ptrdiff_t>(std::min(skipped, calls.size())), calls.end());
}

// One application: its folder, its recording window shell with the Server
// slot and the Supervision registered, and its supervising thread.
struct Application {
  Application(const fs::path& own_folder, const std::string& address) : folder(own_folder) {
    fs::create_directories(folder / "app");
    fs::create_directories(folder / "tmp");
    system.executable = folder / "app" / "talvane";
    system.temp = folder / "tmp";
    system.environment["VORN_URL"] = address;
    app->managed.emplace<Server>();
    app->managed.emplace<Supervision>();
    timing.pause = 20ms;
    timing.limit = 20s;
    timing.gone_limit = 300ms;
    timing.now = [this] { return std::chrono::steady_clock::now() + clock_offset.load(); };
  }
  ~Application() { quit(); }

  void start() {
    thread = std::thread([this] { supervise(app, system, timing); });
  }
  // What Quit leads to: the exit event, then the end of the thread.
  void quit() {
    on_run_event(app, shell::RunEvent{shell::RunEventKind::exit, 0});
    if (thread.joinable()) thread.join();
  }

  fs::path packaged_server() const {
    return folder / "app" / os::executable_name("vorn-main");
  }
  std::string log_text() const { return os::path_text(folder / "tmp" / "vorn-desktop-main.log"); }
  std::string with_log(const std::string& reason) const { return reason + ". Its log: " + log_text(); }

  Calls page() const { return page_calls(app->log->calls()); }
  // Waits until the page has had `wanted` calls; true if it had.
  bool page_reaches(std::size_t wanted) const {
    return app->log->wait_for([&](const Calls& calls) { return page_calls(calls).size() >= wanted; },
                              30s);
  }
  Server::ChildState slot_state() { return app->try_state<Server>()->query_exit(); }
  void tell(Supervision::Kind kind, std::string address = {}) {
    app->try_state<Supervision>()->tell(kind, std::move(address));
  }

  const fs::path folder;
  testing::TestSystem system;
  StartupTiming timing;
  std::atomic<std::chrono::steady_clock::duration> clock_offset{{}};
  std::shared_ptr<testing::RecordingApp> app = testing::app_with_main_window();
  std::thread thread;
};

class Supervising : public ::testing::Test {
 protected:
  std::string root_address() const { return address + "/"; }

  // The fake as `application`'s packaged server, recording each start.
  void place_fake(const Application& application, Knobs knobs) {
    fake_vorn::place(application.packaged_server(), with_defaults(std::move(knobs)));
  }
  // New knobs for the next start; the running copy keeps its own.
  void change_knobs(const Application& application, Knobs knobs) {
    std::ofstream conf(application.packaged_server().parent_path() / "fake_vorn_main.conf");
    for (const auto& [name, value] : with_defaults(std::move(knobs))) conf << name << '=' << value << '\n';
  }
  Knobs with_defaults(Knobs knobs) const {
    knobs["FAKE_VORN_PORT"] = std::to_string(port);
    knobs["FAKE_VORN_RECORD"] = os::path_text(record);
    knobs["FAKE_VORN_STOP_FILE"] = os::path_text(stop_file);
    return knobs;
  }

  // The pid of the copy that started last; the next start writes anew.
  unsigned long take_started_pid() {
    const auto started = fake_vorn::read_record(record);
    EXPECT_TRUE(started);
    fs::remove(record);
    return started ? started->pid : 0;
  }
  // Ends a copy in serve mode with its FAKE_VORN_EXIT_CODE. Written in
  // place, since a copy may hold the file open: a part of the pid matches no
  // copy.
  void stop_copy(unsigned long pid) { std::ofstream(stop_file) << pid; }

  testing::TempFolder temp{"talvane-supervision-"};
  fs::path record = temp.path() / "started.txt";
  fs::path stop_file = temp.path() / "stop.txt";
  int port = testing::free_loopback_port();
  std::string address = "http://127.0.0.1:" + std::to_string(port);
  Application first{temp.path() / "first", address};
};

class AbnormalEnd : public Supervising, public ::testing::WithParamInterface<std::string> {};

// The page the user was on comes back, not the root.
TEST_P(AbnormalEnd, StartsTheChildAgainAndShowsTheLastPage) {
  place_fake(first, {{"FAKE_VORN_EXIT_CODE", "3"}});
  first.start();
  ASSERT_TRUE(first.page_reaches(2));
  ASSERT_EQ(first.page(), (Calls{eval_of(starting_message, false), "navigate:" + root_address()}));
  const std::string notes = address + "/notes/7";
  first.tell(Supervision::Kind::page_committed, notes);
  const unsigned long ended = take_started_pid();
  if (GetParam() == "killed")
    testing::end_process(ended);
  else
    stop_copy(ended);

  ASSERT_TRUE(first.page_reaches(5));
  EXPECT_EQ(after(first.page(), 2),
            (Calls{"home", eval_of(first.with_log(restarting_reason), false), "navigate:" + notes}));
  const unsigned long again = take_started_pid();
  EXPECT_NE(again, ended);
  EXPECT_TRUE(testing::is_running(again));
  EXPECT_FALSE(testing::is_running(ended));
  EXPECT_EQ(first.slot_state(), Server::ChildState::running);
}

INSTANTIATE_TEST_SUITE_P(Ends, AbnormalEnd, ::testing::Values("killed", "exit_3"),
                         [](const auto& test) { return test.param; });

// Its own decision: nothing starts it again but the user, and then the
// whole start-up runs with its texts.
TEST_F(Supervising, AChildThatExitsWithZeroStaysStoppedUntilTheUserAsks) {
  place_fake(first, {{"FAKE_VORN_EXIT_CODE", "0"}});
  first.start();
  ASSERT_TRUE(first.page_reaches(2));
  stop_copy(take_started_pid());
  ASSERT_TRUE(first.page_reaches(4));
  EXPECT_EQ(after(first.page(), 2), (Calls{"home", eval_of(first.with_log(has_stopped_reason), true)}));
  EXPECT_EQ(first.slot_state(), Server::ChildState::none);
  EXPECT_FALSE(fake_vorn::wait_for_text(record, 500ms));

  show_main_window(first.app);
  ASSERT_TRUE(first.page_reaches(6));
  EXPECT_EQ(after(first.page(), 4), (Calls{eval_of(starting_message, false), "navigate:" + root_address()}));
  EXPECT_EQ(first.slot_state(), Server::ChildState::running);
}

// Three restarts within ten minutes; a restart older than that no longer
// counts. Past the bound the user's retry starts it again.
TEST_F(Supervising, TheRestartsAreBoundedAndTheUserCanStillRetry) {
  place_fake(first, {{"FAKE_VORN_EXIT_CODE", "3"}});
  first.start();
  std::size_t calls = 2;
  ASSERT_TRUE(first.page_reaches(calls));
  const Calls restarted{"home", eval_of(first.with_log(restarting_reason), false),
                        "navigate:" + root_address()};
  for (int end = 1; end <= 5; ++end) {
    SCOPED_TRACE(end);
    if (end == 3) {
      // The page shown has committed, as a window's would have in ten
      // minutes; otherwise the jump of the clock would run out the wait for
      // its commit whenever the supervisor reads the clock after it.
      first.tell(Supervision::Kind::page_committed, root_address());
      first.clock_offset = first.timing.restart_period;
    }
    stop_copy(take_started_pid());
    ASSERT_TRUE(first.page_reaches(calls + restarted.size()));
    EXPECT_EQ(after(first.page(), calls), restarted);
    calls += restarted.size();
  }
  stop_copy(take_started_pid());
  ASSERT_TRUE(first.page_reaches(calls + 2));
  EXPECT_EQ(after(first.page(), calls),
            (Calls{"home", eval_of(first.with_log(keeps_stopping_reason), true)}));
  EXPECT_EQ(first.slot_state(), Server::ChildState::none);

  show_main_window(first.app);
  ASSERT_TRUE(first.page_reaches(calls + 4));
  EXPECT_EQ(first.page().back(), "navigate:" + root_address());
}

TEST_F(Supervising, QuitDuringARestartStopsTheNewChild) {
  place_fake(first, {});
  first.start();
  ASSERT_TRUE(first.page_reaches(2));
  const unsigned long ended = take_started_pid();
  change_knobs(first, {{"FAKE_VORN_MODE", "idle"}});
  testing::end_process(ended);
  ASSERT_TRUE(first.page_reaches(4));
  const unsigned long restarted = take_started_pid();
  ASSERT_TRUE(testing::is_running(restarted));
  first.quit();
  EXPECT_FALSE(testing::is_running(restarted));
  EXPECT_EQ(first.slot_state(), Server::ChildState::none);
  EXPECT_EQ(first.page().size(), 4u);
}

TEST_F(Supervising, AChildThatAnswersAfterTheLimitIsShown) {
  place_fake(first, {{"FAKE_VORN_DELAY_MS", "1500"}});
  first.timing.limit = 300ms;
  first.timing.late_first = 50ms;
  first.timing.late_most = 200ms;
  first.start();
  ASSERT_TRUE(first.page_reaches(3));
  EXPECT_EQ(first.page(), (Calls{eval_of(starting_message, false),
                                 eval_of(first.with_log(no_answer_reason), true),
                                 "navigate:" + root_address()}));
}

TEST_F(Supervising, TheLateProbesEndWithTheChild) {
  place_fake(first, {{"FAKE_VORN_MODE", "idle"}});
  first.timing.limit = 300ms;
  first.timing.late_first = 50ms;
  first.start();
  ASSERT_TRUE(first.page_reaches(2));
  testing::end_process(take_started_pid());
  ASSERT_TRUE(first.page_reaches(3));
  EXPECT_EQ(first.page().back(), eval_of(first.with_log(stopped_reason), true));
  EXPECT_EQ(first.slot_state(), Server::ChildState::none);
}

// The second application found the first one's Vorn Main; when the first
// quits, the second's page fails to connect, and it starts its own.
TEST_F(Supervising, TwoApplicationsShareOneServerUntilTheFirstQuits) {
  place_fake(first, {});
  first.start();
  ASSERT_TRUE(first.page_reaches(2));
  Application second{temp.path() / "second", address};
  place_fake(second, {});
  second.start();
  ASSERT_TRUE(second.page_reaches(1));
  EXPECT_EQ(second.page(), Calls{"navigate:" + root_address()});
  EXPECT_EQ(second.slot_state(), Server::ChildState::none);

  first.quit();
  second.tell(Supervision::Kind::page_unreachable, root_address());
  ASSERT_TRUE(second.page_reaches(5));
  EXPECT_EQ(after(second.page(), 1), (Calls{"home", eval_of(gone_message, false),
                                            eval_of(starting_message, false),
                                            "navigate:" + root_address()}));
  EXPECT_EQ(second.slot_state(), Server::ChildState::running);
}

// A Vorn Main restarted from outside wins the port within the limit: it is
// used, and nothing is started (there would be nothing to start here).
TEST_F(Supervising, AServerOfSomeoneElsesIsAskedForWhenTheWindowIsShown) {
  const fs::path outside = temp.path() / "outside" / os::executable_name("vorn-main");
  fake_vorn::place(outside, with_defaults({}));
  const auto start_outside = [&] {
    auto child = os::spawn(outside, {}, outside.parent_path());
    EXPECT_TRUE(child);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!probe_health(address) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    return std::move(child).value();
  };
  auto running = start_outside();
  first.timing.gone_limit = 30s;
  first.start();
  ASSERT_TRUE(first.page_reaches(1));
  show_main_window(first.app);  // still answers: nothing changes
  os::stop_process_tree(running);
  show_main_window(first.app);
  ASSERT_TRUE(first.page_reaches(3));
  auto again = start_outside();
  ASSERT_TRUE(first.page_reaches(4));
  EXPECT_EQ(first.page(), (Calls{"navigate:" + root_address(), "home", eval_of(gone_message, false),
                                 "navigate:" + root_address()}));
  EXPECT_EQ(first.slot_state(), Server::ChildState::none);
  os::stop_process_tree(again);
}

// Stopping the tree frees the port, so the next start can serve.
TEST_F(Supervising, AChildWhoseOwnChildHoldsThePortIsStoppedWithItsTree) {
  if (!testing::stop_reaches_grandchildren()) GTEST_SKIP() << "the stop reaches no grandchild here";
  const fs::path grandchild_file = temp.path() / "grandchild.txt";
  place_fake(first, {{"FAKE_VORN_GRANDCHILD", os::path_text(grandchild_file)},
                     {"FAKE_VORN_GRANDCHILD_SERVES", "1"}});
  first.start();
  ASSERT_TRUE(first.page_reaches(2));
  const auto grandchild = fake_vorn::wait_for_text(grandchild_file);
  ASSERT_TRUE(grandchild);
  fs::remove(grandchild_file);
  testing::end_process(take_started_pid());
  ASSERT_TRUE(first.page_reaches(5));
  EXPECT_EQ(after(first.page(), 2), (Calls{"home", eval_of(first.with_log(restarting_reason), false),
                                           "navigate:" + root_address()}));
  EXPECT_FALSE(testing::is_running(std::stoul(*grandchild)));
}

// A health check that answers with a page that never commits: the loading
// page comes back with the address and the log; the user's retry starts
// the child afresh.
TEST_F(Supervising, APageThatNeverCommitsGivesWayToAMessage) {
  place_fake(first, {});
  first.timing.commit_limit = 300ms;
  first.start();
  ASSERT_TRUE(first.page_reaches(4));
  EXPECT_EQ(after(first.page(), 1),
            (Calls{"navigate:" + root_address(), "home",
                   eval_of(first.with_log(not_loaded_reason(root_address())), true)}));
  const unsigned long stuck = take_started_pid();
  show_main_window(first.app);
  ASSERT_TRUE(first.page_reaches(6));
  EXPECT_EQ(after(first.page(), 4), (Calls{eval_of(starting_message, false), "navigate:" + root_address()}));
  EXPECT_FALSE(testing::is_running(stuck));
}

// No frozen picture: the loading page says why until the user shows the
// window, which brings the page back; the child runs on meanwhile.
TEST_F(Supervising, ASpentCrashAllowanceShowsTheLoadingPageUntilTheWindowIsShown) {
  place_fake(first, {});
  first.start();
  ASSERT_TRUE(first.page_reaches(2));
  first.tell(Supervision::Kind::page_spent);
  ASSERT_TRUE(first.page_reaches(4));
  EXPECT_EQ(after(first.page(), 2), (Calls{"home", eval_of(page_spent_message, true)}));
  show_main_window(first.app);
  ASSERT_TRUE(first.page_reaches(5));
  EXPECT_EQ(first.page().back(), "navigate:" + root_address());
  testing::end_process(take_started_pid());
  ASSERT_TRUE(first.page_reaches(8));
  EXPECT_EQ(after(first.page(), 5), (Calls{"home", eval_of(first.with_log(restarting_reason), false),
                                           "navigate:" + root_address()}));
}

// Every failure message gives way to the start-up when the user asks.
TEST_F(Supervising, EachFailureIsRetriedOnRequest) {
  first.start();
  ASSERT_TRUE(first.page_reaches(1));
  EXPECT_EQ(first.page(), Calls{eval_of(not_found_message(os::this_platform(), std::nullopt), true)});
  place_fake(first, {{"FAKE_VORN_MODE", "exit"}, {"FAKE_VORN_EXIT_CODE", "3"}});
  show_main_window(first.app);
  ASSERT_TRUE(first.page_reaches(3));
  EXPECT_EQ(first.page().back(), eval_of(first.with_log(stopped_reason), true));
  change_knobs(first, {});
  show_main_window(first.app);
  ASSERT_TRUE(first.page_reaches(5));
  EXPECT_EQ(after(first.page(), 3), (Calls{eval_of(starting_message, false), "navigate:" + root_address()}));
  // With the page shown, showing the window starts nothing.
  show_main_window(first.app);
  first.quit();
  EXPECT_EQ(first.page().size(), 5u);
}

}  // namespace
}  // namespace talvane
