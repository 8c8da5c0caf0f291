#include "server/startup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "free_port.h"
#include "main/exit.h"
#include "recording_app.h"
#include "server/probe.h"
#include "server/server_slot.h"
#include "server/status.h"
#include "test_system.h"

namespace talvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

std::vector<pid_t> processes_running(const fs::path& executable) {
  std::vector<pid_t> pids;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    if (fs::read_symlink(entry.path() / "exe", error) == executable) pids.push_back(std::stoi(name));
  }
  return pids;
}

std::string eval_of(std::string_view text, bool error) {
  return "eval:" + status_script(text, error);
}

// An application folder in a fresh temporary folder, with the fake Vorn Main
// placed beside the application as its packaged server when a test asks.
class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("talvane-startup-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "app");
    fs::create_directories(root / "tmp dir");
    system.executable = root / "app" / "talvane";
    system.temp = root / "tmp dir";
    port = testing::free_loopback_port();
    address = "http://127.0.0.1:" + std::to_string(port);
    system.environment["VORN_URL"] = address;
    app->managed.emplace<Server>();
    timing.pause = 20ms;
    timing.limit = 5s;
  }

  void TearDown() override {
    if (auto* slot = app->try_state<Server>())
      if (auto child = slot->take()) stop_vorn_main(std::move(*child));
    fs::remove_all(root);
  }

  // Places the fake as app/vorn-main with the given knobs.
  void place_fake(const std::map<std::string, std::string>& knobs) {
    fs::copy_file(FAKE_VORN_MAIN, root / "app" / "vorn-main");
    std::ofstream conf(root / "app" / "fake_vorn_main.conf");
    conf << "FAKE_VORN_PORT=" << port << "\n";
    for (const auto& [name, value] : knobs) conf << name << "=" << value << "\n";
  }

  std::string log_path_text() const { return os::path_text(root / "tmp dir" / "vorn-desktop-main.log"); }

  Server::ChildState slot_state() { return app->try_state<Server>()->query_exit(); }

  void run() { run_startup(app, system, timing); }

  fs::path root;
  testing::TestSystem system;
  StartupTiming timing;
  int port = 0;
  std::string address;
  std::shared_ptr<testing::RecordingApp> app = testing::app_with_main_window();
};

TEST_F(Startup, AServerThatAlreadyAnswersIsShownAndNothingIsStarted) {
  place_fake({{"FAKE_VORN_MODE", "serve"}});
  // Started by the test, not by the application: it must stay out of the slot.
  auto running = os::spawn(root / "app" / "vorn-main", {}, root / "app");
  ASSERT_TRUE(running.ok());
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!probe_health(address) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  run();
  EXPECT_EQ(app->log->calls(), Calls{"navigate:" + address + "/"});
  EXPECT_EQ(slot_state(), Server::ChildState::none);
  EXPECT_FALSE(running->has_ended());
  os::stop_process_tree(*running);
}

TEST_F(Startup, NothingToStartShowsTheNotFoundMessage) {
  run();
  EXPECT_EQ(app->log->calls(), Calls{eval_of(not_found_message, true)});
  EXPECT_EQ(slot_state(), Server::ChildState::none);
}

TEST_F(Startup, AFailedStartShowsTheSystemsErrorText) {
  std::ofstream(root / "app" / "vorn-main") << "not a program";
  fs::permissions(root / "app" / "vorn-main", fs::perms::owner_read | fs::perms::owner_write);
  run();
  EXPECT_EQ(app->log->calls(),
            Calls{eval_of("Could not start Vorn Main: Permission denied (os error 13)", true)});
  EXPECT_EQ(slot_state(), Server::ChildState::none);
}

// What it printed before its own logging could start is in the log named.
TEST_F(Startup, AChildThatEndsAtOnceShowsTheStoppedMessageWithTheLogPath) {
  place_fake({{"FAKE_VORN_MODE", "exit"}, {"FAKE_VORN_EXIT_CODE", "3"},
              {"FAKE_VORN_SAY", "Traceback"}});
  run();
  EXPECT_EQ(app->log->calls(),
            (Calls{eval_of(starting_message, false),
                   eval_of("Vorn Main stopped while starting. Its log: " + log_path_text(), true)}));
  EXPECT_EQ(slot_state(), Server::ChildState::ended);
  std::ifstream log(root / "tmp dir" / "vorn-desktop-main.log");
  const std::string printed{std::istreambuf_iterator<char>(log), {}};
  EXPECT_EQ(printed, "Traceback on stdout\nTraceback on stderr\n");
}

// A log that cannot be written would leave the messages pointing at
// nothing: the start fails, naming the file and why.
TEST_F(Startup, ALogThatCannotBeOpenedFailsTheStartWithItsPath) {
  place_fake({{"FAKE_VORN_MODE", "serve"}});
  fs::remove_all(root / "tmp dir");
  run();
  EXPECT_EQ(app->log->calls(),
            Calls{eval_of("Could not start Vorn Main: " + log_path_text() +
                              ": No such file or directory (os error 2)",
                          true)});
  EXPECT_EQ(slot_state(), Server::ChildState::none);
  EXPECT_FALSE(probe_health(address));
}

TEST_F(Startup, AChildThatNeverAnswersRunsIntoTheTimeLimitAndKeepsRunning) {
  place_fake({{"FAKE_VORN_MODE", "idle"}});
  timing.limit = 300ms;
  run();
  EXPECT_EQ(app->log->calls(),
            (Calls{eval_of(starting_message, false),
                   eval_of("Vorn Main did not answer within 3 minutes. Its log: " + log_path_text(),
                           true)}));
  EXPECT_EQ(slot_state(), Server::ChildState::running);
}

TEST_F(Startup, ExactlyTheLimitStillGoesOn) {
  place_fake({{"FAKE_VORN_MODE", "idle"}});
  // The clock is read once at the start and once per pass.
  const auto start = std::chrono::steady_clock::time_point{};
  const std::vector<std::chrono::steady_clock::time_point> readings{
      start, start + timing.limit, start + timing.limit, start + timing.limit + 1ms};
  std::atomic<std::size_t> reads = 0;
  timing.now = [&] { return readings[std::min<std::size_t>(reads++, readings.size() - 1)]; };
  run();
  EXPECT_EQ(reads, readings.size());
  EXPECT_EQ(app->log->calls().back(),
            eval_of("Vorn Main did not answer within 3 minutes. Its log: " + log_path_text(), true));
}

TEST_F(Startup, AChildThatAnswersLateIsShown) {
  place_fake({{"FAKE_VORN_MODE", "serve"}, {"FAKE_VORN_DELAY_MS", "700"}});
  run();
  EXPECT_EQ(app->log->calls(), (Calls{eval_of(starting_message, false), "navigate:" + address + "/"}));
  EXPECT_EQ(slot_state(), Server::ChildState::running);
}

TEST_F(Startup, TheExitHandlerTakingTheChildLeavesTheWaitProbing) {
  place_fake({{"FAKE_VORN_MODE", "idle"}});
  timing.limit = 1500ms;
  std::thread startup([&] { run(); });
  ASSERT_TRUE(app->log->wait_for([](const Calls& calls) { return !calls.empty(); }, 5s));
  on_run_event(app, shell::RunEvent{shell::RunEventKind::exit, 0});
  startup.join();
  // An emptied slot is no failure: the wait ran into its limit instead.
  EXPECT_EQ(app->log->calls().back(),
            eval_of("Vorn Main did not answer within 3 minutes. Its log: " + log_path_text(), true));
  EXPECT_EQ(slot_state(), Server::ChildState::none);
}

TEST_F(Startup, NothingIsStartedOnceTheExitHandlingHasTakenTheSlot) {
  place_fake({{"FAKE_VORN_MODE", "serve"}});
  on_run_event(app, shell::RunEvent{shell::RunEventKind::exit, 0});
  run();
  EXPECT_TRUE(app->log->calls().empty());
  EXPECT_TRUE(processes_running(root / "app" / "vorn-main").empty());
}

TEST_F(Startup, AnAddressThatAnswersButIsNoUrlShowsTheAddress) {
  place_fake({{"FAKE_VORN_MODE", "serve"}});
  // The probe takes a "+" before the port; the URL parser does not.
  const std::string plus_address = "http://127.0.0.1:+" + std::to_string(port);
  system.environment["VORN_URL"] = plus_address;
  run();
  EXPECT_EQ(app->log->calls(),
            (Calls{eval_of(starting_message, false), eval_of("Not a valid address: " + plus_address, true)}));
  EXPECT_EQ(slot_state(), Server::ChildState::running);
}

TEST_F(Startup, WithoutAMainWindowEverythingElseStillHappens) {
  place_fake({{"FAKE_VORN_MODE", "serve"}});
  app->drop_main_window();
  run();
  EXPECT_TRUE(app->log->calls().empty());
  EXPECT_EQ(slot_state(), Server::ChildState::running);
}

TEST_F(Startup, WithoutASlotTheChildIsStartedButNotRecorded) {
  place_fake({{"FAKE_VORN_MODE", "serve"}, {"FAKE_VORN_DELAY_MS", "200"}});
  auto unregistered = testing::app_with_main_window();
  run_startup(unregistered, system, timing);
  EXPECT_EQ(unregistered->log->calls(),
            (Calls{eval_of(starting_message, false), "navigate:" + address + "/"}));
  // Not ours to stop any more: find it by its executable and end it.
  const auto pids = processes_running(root / "app" / "vorn-main");
  EXPECT_EQ(pids.size(), 1u);
  for (pid_t pid : pids) kill(pid, SIGKILL);
}

}  // namespace
}  // namespace talvane
