#include "server/startup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "fake_vorn_main_control.h"
#include "free_port.h"
#include "main/exit.h"
#include "os/system.h"
#include "platform.h"
#include "recording_app.h"
#include "server/probe.h"
#include "server/server_slot.h"
#include "server/status.h"
#include "temp_folder.h"
#include "test_system.h"

namespace talvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

std::string eval_of(std::string_view text, bool error) {
  return "eval:" + status_script(text, error);
}

// How the script of a status whose text begins with `text` begins, for a text
// whose rest is the system's own words, which depend on its version.
std::string eval_beginning(std::string_view text, bool error) {
  const std::string script = eval_of(std::string(text) + '@', error);
  return script.substr(0, script.find('@'));
}

// An application folder in a fresh temporary folder, with the fake Vorn Main
// placed beside the application as its packaged server when a test asks.
class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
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
  }

  fs::path packaged_server() const { return root / "app" / os::executable_name("vorn-main"); }

  // Places the fake as the packaged server with the given knobs; it records
  // its start in `record`.
  void place_fake(std::map<std::string, std::string> knobs) {
    knobs["FAKE_VORN_PORT"] = std::to_string(port);
    knobs["FAKE_VORN_RECORD"] = os::path_text(record);
    fake_vorn::place(packaged_server(), knobs);
  }

  std::string log_path_text() const { return os::path_text(root / "tmp dir" / "vorn-desktop-main.log"); }

  Server::ChildState slot_state() { return app->try_state<Server>()->query_exit(); }

  void run() { run_startup(app, system, timing); }

  testing::TempFolder temp{"talvane-startup-"};
  fs::path root = temp.path();
  fs::path record = root / "started.txt";
  testing::TestSystem system;
  StartupTiming timing;
  int port = 0;
  std::string address;
  std::shared_ptr<testing::RecordingApp> app = testing::app_with_main_window();
};

TEST_F(Startup, AServerThatAlreadyAnswersIsShownAndNothingIsStarted) {
  place_fake({{"FAKE_VORN_MODE", "serve"}});
  // Started by the test, not by the application: it must stay out of the slot.
  auto running = os::spawn(packaged_server(), {}, root / "app");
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

// Vorn.cmd is a Windows file: the Linux text says what to do there instead.
// A folder that VORN_REPO names and that is why is named on both, and a
// "~" or "$" that no shell expanded is said to be one.
TEST(NotFoundMessage, SaysWhatToDoOnEachSystemAndNamesAnUnusableVornRepo) {
  const std::string first = "Vorn Main was not found next to this app or in a Vorn source folder. ";
  const std::string set_it =
      "Set VORN_REPO to your Vorn source folder, then quit Talvane from its tray icon and start "
      "it again.";
  const fs::path folder = "/home/me/src/vorn";
  const UnusableSourceFolder tilde{.folder = "~/src/vorn", .unexpanded = true, .meant = folder};
  const UnusableSourceFolder unknown_variable{.folder = "$VORN/x", .unexpanded = true};
  const struct {
    os::Platform platform;
    std::optional<UnusableSourceFolder> named;
    std::string text;
  } cases[] = {
      {os::Platform::windows, std::nullopt, first + "Start Vorn (Vorn.cmd) and reopen this app."},
      {os::Platform::windows, UnusableSourceFolder{.folder = "C:\\nowhere"},
       first + "VORN_REPO names \"C:\\nowhere\", which is not a folder. " + set_it},
      {os::Platform::windows, UnusableSourceFolder{.folder = folder, .is_folder = true},
       first + "VORN_REPO names \"/home/me/src/vorn\", which has no .venv\\Scripts\\python.exe. " +
           set_it},
      {os::Platform::linux, std::nullopt, first + set_it},
      {os::Platform::linux, UnusableSourceFolder{.folder = folder},
       first + "VORN_REPO names \"/home/me/src/vorn\", which is not a folder. " + set_it},
      {os::Platform::linux, UnusableSourceFolder{.folder = folder, .is_folder = true},
       first + "VORN_REPO names \"/home/me/src/vorn\", which has no .venv/bin/python. " + set_it},
      {os::Platform::linux, UnusableSourceFolder{.folder = ""},
       first + "VORN_REPO names \"\", which is not a folder. " + set_it},
      {os::Platform::linux, tilde,
       first + "VORN_REPO names \"~/src/vorn\", which is not a folder. A \"~\" or \"$\" is not "
               "expanded there: write the full path, as in \"/home/me/src/vorn\". " + set_it},
      {os::Platform::windows, unknown_variable,
       first + "VORN_REPO names \"$VORN/x\", which is not a folder. A \"~\" or \"$\" is not "
               "expanded there: write the full path. " + set_it},
  };
  for (const auto& [platform, named, text] : cases) {
    EXPECT_EQ(not_found_message(platform, named), text);
  }
}

TEST_F(Startup, NothingToStartShowsTheNotFoundMessage) {
  run();
  EXPECT_EQ(app->log->calls(),
            Calls{eval_of(not_found_message(os::this_platform(), std::nullopt), true)});
  EXPECT_EQ(slot_state(), Server::ChildState::none);
}

// The upward search would find the source folder above the application;
// VORN_REPO stops it, and the message says which folder failed and how.
TEST_F(Startup, AnUnusableVornRepoFolderIsNamedWhereTheMessageCanSayIt) {
  fs::create_directories(root / "main" / "vorn_main");
  fs::create_directories(os::venv_interpreter(root / ".venv").parent_path());
  std::ofstream(os::venv_interpreter(root / ".venv")) << "x";
  fs::create_directories(root / "no venv" / ".venv");
  system.environment["HOME"] = os::path_text(root);
  system.environment["VORN_HOME"] = os::path_text(root / "no venv");
  const struct {
    std::string written;
    UnusableSourceFolder named;
  } cases[] = {
      {os::path_text(root / "nowhere"), {.folder = root / "nowhere"}},
      {os::path_text(root / "no venv"), {.folder = root / "no venv", .is_folder = true}},
      // As a desktop entry's Exec line or a shell's single quotes pass them.
      {"~/src/vorn", {.folder = "~/src/vorn", .unexpanded = true, .meant = root / "src/vorn"}},
      {"~", {.folder = "~", .unexpanded = true, .meant = root}},
      {"~me/vorn", {.folder = "~me/vorn", .unexpanded = true}},
      {"$HOME/x", {.folder = "$HOME/x", .unexpanded = true, .meant = root / "x"}},
      {"${VORN_HOME}", {.folder = "${VORN_HOME}", .unexpanded = true, .meant = root / "no venv"}},
      {"$UNSET/x", {.folder = "$UNSET/x", .unexpanded = true}},
      {"${HOME", {.folder = "${HOME", .unexpanded = true}},
  };
  for (const auto& [written, named] : cases) {
    system.environment["VORN_REPO"] = written;
    EXPECT_EQ(unusable_named_source_folder(system), named) << written;
    const auto shown = testing::app_with_main_window();
    run_startup(shown, system, timing);
    EXPECT_EQ(shown->log->calls(), Calls{eval_of(not_found_message(os::this_platform(), named), true)});
  }
  // A packaged Vorn Main comes first: VORN_REPO is not looked at.
  place_fake({{"FAKE_VORN_MODE", "exit"}});
  EXPECT_EQ(unusable_named_source_folder(system), std::nullopt);
}

TEST_F(Startup, AFailedStartShowsTheCallThatFailedAndTheSystemsText) {
  const auto not_a_program = testing::make_not_a_program(root);
  fs::copy_file(not_a_program.path, packaged_server());
  run();
  const std::string code = " (os error " + std::to_string(not_a_program.code) + ")";
  const std::string reason =
      "Could not start Vorn Main: " + std::string(testing::process_creation_call()) + " failed: ";
  if (const auto text = testing::fixed_error_text(not_a_program.code)) {
    EXPECT_EQ(app->log->calls(), Calls{eval_of(reason + *text + code, true)});
  } else {
    const auto calls = app->log->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].starts_with(eval_beginning(reason, true))) << calls[0];
    EXPECT_NE(calls[0].find(code), std::string::npos) << calls[0];
  }
  EXPECT_EQ(slot_state(), Server::ChildState::none);
}

// What it printed before its own logging could start is in the log named.
// The ended child is reaped with what is left of its tree, leaving the slot
// empty for the next start.
TEST_F(Startup, AChildThatEndsAtOnceShowsTheStoppedMessageWithTheLogPath) {
  place_fake({{"FAKE_VORN_MODE", "exit"}, {"FAKE_VORN_EXIT_CODE", "3"},
              {"FAKE_VORN_SAY", "Traceback"}});
  run();
  EXPECT_EQ(app->log->calls(),
            (Calls{eval_of(starting_message, false),
                   eval_of("Vorn Main stopped while starting. Its log: " + log_path_text(), true)}));
  EXPECT_EQ(slot_state(), Server::ChildState::none);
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
  const std::string reason = "Could not start Vorn Main: " + log_path_text() + ": ";
  // A missing folder is ENOENT on Linux, whose text is fixed; Windows says
  // ERROR_PATH_NOT_FOUND in words of its version.
  if (const auto text = testing::fixed_error_text(2)) {
    EXPECT_EQ(app->log->calls(), Calls{eval_of(reason + *text + " (os error 2)", true)});
  } else {
    const auto calls = app->log->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].starts_with(eval_beginning(reason, true))) << calls[0];
    EXPECT_NE(calls[0].find(" (os error 3)"), std::string::npos) << calls[0];
  }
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
  // A fake started now would record its start at once.
  EXPECT_FALSE(fake_vorn::wait_for_text(record, 1s));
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

// What no health check can pass is said at once, with the way out, and
// nothing is started that could never be shown.
TEST_F(Startup, AnAddressThatCanNeverAnswerIsSaidAtOnceAndNothingIsStarted) {
  place_fake({{"FAKE_VORN_MODE", "serve"}});
  const std::string fix =
      ". Quit Talvane from its tray icon, set VORN_URL to an address such as "
      "http://127.0.0.1:8765, and start it again.";
  const std::string at = "127.0.0.1:" + std::to_string(port);
  const struct {
    std::string address;
    std::string reason;
  } cases[] = {
      {"https://" + at,
       "it does not begin with \"http://\" (the check speaks plain HTTP, in lower case)"},
      {"http://user:pw@" + at,
       "it names a user before an \"@\", which the check would take as part of the host"},
      {"http://[127.0.0.1]:" + std::to_string(port),
       "its square brackets do not enclose an IPv6 address that is the whole host, as in "
       "http://[::1]:8765"},
      {"http://127.0.0.1 :" + std::to_string(port), "its host holds white space"},
      {"", "it is empty"},
  };
  for (const auto& [value, reason] : cases) {
    system.environment["VORN_URL"] = value;
    const auto shown = testing::app_with_main_window();
    shown->managed.emplace<Server>();
    run_startup(shown, system, timing);
    EXPECT_EQ(shown->log->calls(),
              Calls{eval_of("VORN_URL is \"" + value + "\", with which no health check can succeed: " +
                                reason + fix,
                            true)})
        << value;
    EXPECT_EQ(shown->try_state<Server>()->query_exit(), Server::ChildState::none) << value;
  }
  EXPECT_FALSE(fs::exists(record));
}

// White space after the host is the URL parser's to drop, and the check
// never reads it.
TEST_F(Startup, WhiteSpaceAfterTheHostStillReachesThePage) {
  place_fake({{"FAKE_VORN_MODE", "serve"}});
  system.environment["VORN_URL"] = address + "/ ";
  run();
  EXPECT_EQ(app->log->calls(), (Calls{eval_of(starting_message, false), "navigate:" + address + "/"}));
}

// From the first minute on, the page says how long the start has taken, on
// a clock that moves one second a pass.
TEST_F(Startup, ASlowStartSaysEveryTenSecondsAfterAMinuteHowLongItHasTaken) {
  place_fake({{"FAKE_VORN_MODE", "idle"}});
  timing.pause = 1ms;
  timing.limit = 180s;
  std::atomic<int> reads = 0;
  timing.now = [&] { return std::chrono::steady_clock::time_point{} + std::chrono::seconds(reads++); };
  run();
  Calls expected{eval_of(starting_message, false)};
  for (int waited = 60; waited <= 180; waited += 10)
    expected.push_back(eval_of("Still starting Vorn\u2026 (" + std::to_string(waited) +
                                   " s of at most 3 minutes). Its log: " + log_path_text(),
                               false));
  expected.push_back(
      eval_of("Vorn Main did not answer within 3 minutes. Its log: " + log_path_text(), true));
  EXPECT_EQ(app->log->calls(), expected);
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
  // Not ours to stop any more: end it by the id it recorded.
  const auto started = fake_vorn::read_record(record);
  ASSERT_TRUE(started);
  EXPECT_TRUE(testing::is_running(started->pid));
  testing::end_process(started->pid);
}

}  // namespace
}  // namespace talvane
