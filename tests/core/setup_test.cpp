#include "tray/setup.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "config/app_config.h"
#include "free_port.h"
#include "recording_app.h"
#include "server/startup.h"
#include "server/status.h"

namespace talvane {
namespace {

using namespace std::chrono_literals;

std::string not_found_script() {
  return "eval:" + status_script(not_found_message(os::Platform::linux, std::nullopt), true);
}

class Setup : public ::testing::Test {
 protected:
  void SetUp() override {
    // Nothing answers at a claimed port and nothing is found beside the
    // test binary, so the start-up thread ends with the not-found message.
    const std::string address = "http://127.0.0.1:" + std::to_string(testing::free_loopback_port());
    setenv("VORN_URL", address.c_str(), 1);
    unsetenv("VORN_REPO");
    app = std::make_shared<testing::RecordingApp>(
        shell_config(make_app_config(Image{1, 1, {1, 2, 3, 4}}), ""));
  }
  std::shared_ptr<testing::RecordingApp> app;
};

TEST_F(Setup, CreatesTheMainWindowThenTheTrayThenStartsTheStartupThread) {
  ASSERT_TRUE(setup_application(app).ok());

  ASSERT_EQ(app->created_windows.size(), 1u);
  const auto& window = app->created_windows[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.app_page, "index.html");
  EXPECT_EQ(window.title, "Talvane");
  EXPECT_EQ(window.inner_size.width, 1320);
  EXPECT_EQ(window.inner_size.height, 860);
  EXPECT_EQ(window.min_inner_size.width, 760);
  EXPECT_EQ(window.min_inner_size.height, 520);

  ASSERT_EQ(app->trays.size(), 1u);
  const auto& tray = app->trays[0];
  EXPECT_EQ(tray.id, "vorn");
  EXPECT_EQ(tray.tooltip, "Talvane");
  EXPECT_FALSE(tray.menu_on_left_click);
  EXPECT_TRUE(tray.menu_on_right_click);
  ASSERT_TRUE(tray.icon.has_value());
  EXPECT_EQ(tray.icon->rgba, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  ASSERT_TRUE(tray.on_menu_event && tray.on_tray_event);

  std::vector<std::pair<std::string, std::string>> items;
  for (const auto& item : tray.menu) {
    items.emplace_back(item.id, item.text);
    EXPECT_TRUE(item.enabled);
    EXPECT_FALSE(item.accelerator.has_value());
  }
  EXPECT_EQ(items, (std::vector<std::pair<std::string, std::string>>{
                       {"open", "Open Vorn"}, {"browser", "Open in the browser"}, {"quit", "Quit"}}));

  EXPECT_TRUE(app->log->wait_for(
      [&](const auto& calls) { return calls == std::vector<std::string>{not_found_script()}; },
      10s));
}

TEST_F(Setup, TheTrayHandlersAreTheApplicationsOwn) {
  ASSERT_TRUE(setup_application(app).ok());
  app->trays[0].on_menu_event(app, shell::MenuEvent{"quit"});
  EXPECT_TRUE(app->log->wait_for(
      [&](const auto& calls) {
        return std::find(calls.begin(), calls.end(), "exit:0") != calls.end() &&
               std::find(calls.begin(), calls.end(), not_found_script()) != calls.end();
      },
      10s));
}

// Without this a signal ends the process on the spot and the started Vorn
// Main runs on; an exit request lets the exit event stop it first.
TEST_F(Setup, TerminationSignalsAskForAnExitWith128PlusTheirNumber) {
  ASSERT_TRUE(setup_application(app).ok());
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction current{};
    ASSERT_EQ(sigaction(number, nullptr, &current), 0);
    if (current.sa_handler == SIG_IGN) continue;  // ignored from the start, as under nohup
    ASSERT_EQ(kill(getpid(), number), 0);
    const std::string expected = "exit:" + std::to_string(128 + number);
    EXPECT_TRUE(app->log->wait_for(
        [&](const auto& calls) {
          return std::find(calls.begin(), calls.end(), expected) != calls.end();
        },
        10s))
        << strsignal(number);
  }
}

TEST_F(Setup, WithoutADefaultWindowIconTheTrayHasNoImage) {
  app = std::make_shared<testing::RecordingApp>(shell_config(make_app_config(std::nullopt), ""));
  ASSERT_TRUE(setup_application(app).ok());
  ASSERT_EQ(app->trays.size(), 1u);
  EXPECT_FALSE(app->trays[0].icon.has_value());
  EXPECT_TRUE(app->log->wait_for(
      [&](const auto& calls) { return calls == std::vector<std::string>{not_found_script()}; },
      10s));
}

TEST_F(Setup, AFailingStepEndsTheHookWithItsErrorAndNothingIsStarted) {
  struct Case {
    const char* name;
    void (*arrange)(testing::RecordingApp&);
    const char* error;
    std::size_t trays;
  };
  const Case cases[] = {
      {"window", [](testing::RecordingApp& a) { a.fail_window = true; }, "window failed", 0},
      {"tray icon", [](testing::RecordingApp& a) { a.fail_tray = true; }, "tray failed", 1},
  };
  for (const auto& c : cases) {
    auto failing = std::make_shared<testing::RecordingApp>(shell_config(make_app_config(std::nullopt), ""));
    c.arrange(*failing);
    auto status = setup_application(failing);
    ASSERT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.error().message, c.error) << c.name;
    EXPECT_EQ(failing->trays.size(), c.trays) << c.name;
    // A started thread would show the not-found message within moments.
    EXPECT_FALSE(failing->log->wait_for([](const auto& calls) { return !calls.empty(); }, 300ms))
        << c.name;
  }
}

}  // namespace
}  // namespace talvane
