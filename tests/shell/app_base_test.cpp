#include "shell/app_base.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fake_backend.h"

namespace talvane::shell {
namespace {

using testing::Calls;
using testing::FakeApp;
using testing::FakeWindow;

std::string described(const RunEvent& event) {
  switch (event.kind) {
    case RunEventKind::ready:
      return "ready";
    case RunEventKind::exit_requested:
      return "exit_requested:" + std::to_string(event.exit_code);
    case RunEventKind::exit:
      return "exit:" + std::to_string(event.exit_code);
    case RunEventKind::other:
      break;
  }
  return "other";
}

ShellConfig config_with_page() {
  ShellConfig config;
  config.identifier = "org.talvane.test";
  config.assets = {{"/index.html", "<p>the page</p>"}};
  return config;
}

const WindowConfig main_window{.label = "main",
                               .app_page = "index.html",
                               .title = "Talvane",
                               .inner_size = {1320, 860},
                               .min_inner_size = {760, 520}};

// An application of the fake backend whose run events are recorded; the
// test thread is its main thread.
class AppBaseRun : public ::testing::Test {
 protected:
  int run() {
    app = FakeApp::make(std::move(registrations), config_with_page());
    return app->run([this](const AppHandle& handle, const RunEvent& event) {
      events.push_back(described(event));
      if (on_event) on_event(handle, event);
    });
  }

  Registrations registrations;
  RunCallback on_event;
  std::shared_ptr<FakeApp> app;
  Calls events;
};

// Inside a nested loop the exit does not wait for the outer loop: the exit
// event, the windows and the engine, then the end of the process, there and
// then.
TEST_F(AppBaseRun, AnExitInsideANestedLoopFinishesThere) {
  EXPECT_EXIT(
      {
        registrations.setup = [this](const AppHandle& handle) -> Status {
          if (auto window = handle->create_window(main_window); !window) return window.error();
          app->nested = true;
          handle->exit(6);
          return {};
        };
        on_event = [this](const AppHandle&, const RunEvent& event) {
          if (event.kind == RunEventKind::exit)
            std::fprintf(stderr, "delivered exit:%d; ", event.exit_code);
        };
        run();
        std::fprintf(stderr, "the outer loop ended first");
      },
      ::testing::ExitedWithCode(6), "^delivered exit:6; $");
}

// Nothing could bring back a window hidden while no tray shows an icon, so
// the hide ends the application as Quit would; with an icon shown it does not.
TEST_F(AppBaseRun, AWindowHiddenWhileNoTrayShowsAnIconEndsTheApplication) {
  for (const bool tray_shown : {true, false}) {
    registrations = {};
    events.clear();
    registrations.setup = [this, tray_shown](const AppHandle& handle) -> Status {
      auto window = handle->create_window(main_window);
      if (!window) return window.error();
      TrayIconConfig icon;
      icon.id = "vorn";
      if (auto tray = handle->create_tray_icon(std::move(icon)); !tray) return tray;
      app->tray_sink()->icon_shown(tray_shown);
      return (*window)->hide();
    };
    EXPECT_EQ(run(), 0);
    const Calls expected = tray_shown ? Calls{"ready", "exit:0"}
                                      : Calls{"ready", "exit_requested:0", "exit:0"};
    EXPECT_EQ(events, expected)
        << (tray_shown ? "with" : "without") << " an icon shown";
  }
}

TEST_F(AppBaseRun, AnExitRequestedBeforeTheLoopRunsIsKept) {
  registrations.setup = [](const AppHandle& handle) -> Status {
    handle->exit(3);
    return {};
  };
  EXPECT_EQ(run(), 3);
  EXPECT_EQ(events, (Calls{"ready", "exit_requested:3", "exit:3"}));
  EXPECT_EQ(app->backend_calls, (Calls{"loop", "quit:3", "close_engine"}));
}

TEST_F(AppBaseRun, TheFirstExitCodeWins) {
  registrations.setup = [](const AppHandle& handle) -> Status {
    handle->exit(3);
    handle->exit(5);
    return {};
  };
  // A request made while the exit is handled counts no more than a later one.
  on_event = [](const AppHandle& handle, const RunEvent& event) {
    if (event.kind == RunEventKind::exit_requested) handle->exit(7);
  };
  EXPECT_EQ(run(), 3);
  EXPECT_EQ(events, (Calls{"ready", "exit_requested:3", "exit:3"}));
  EXPECT_EQ(app->backend_calls, (Calls{"loop", "quit:3", "close_engine"}));
}

// As when the display goes: the backend delivers the exit event itself
// before the run would.
TEST_F(AppBaseRun, TheExitEventComesOnce) {
  registrations.setup = [](const AppHandle& handle) -> Status {
    handle->exit(2);
    return {};
  };
  on_event = [this](const AppHandle&, const RunEvent& event) {
    if (event.kind == RunEventKind::exit_requested) app->deliver_exit_event(event.exit_code);
  };
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(events, (Calls{"ready", "exit_requested:2", "exit:2"}));
}

TEST_F(AppBaseRun, AFailingSetupHookClosesWhatItMadeThenReportsAndSendsNoEvent) {
  registrations.setup = [](const AppHandle& handle) -> Status {
    if (auto window = handle->create_window(main_window); !window) return window.error();
    return Error{"no tray here"};
  };
  EXPECT_EQ(run(), EXIT_FAILURE);
  EXPECT_EQ(events, Calls{});
  EXPECT_EQ(app->backend_calls,
            (Calls{"close_engine", "setup_failed: the setup hook failed: no tray here"}));
  EXPECT_EQ(app->get_window("main"), nullptr);
}

// The report of a failed setup may stay up until the session ends, and the
// loop that exit requests go to never runs: a request while it shows (the
// end of the session from a thread of its own, an installer) ends the
// process there and then, with the failure's code.
TEST_F(AppBaseRun, AnExitAskedForWhileASetupFailureIsReportedEndsTheProcessAtOnce) {
  EXPECT_EXIT(
      {
        registrations.setup = [this](const AppHandle& handle) -> Status {
          app->while_reporting = [handle] {
            std::thread([handle] { handle->exit(0); }).join();
            std::fprintf(stderr, "the report went on");
          };
          return Error{"no window here"};
        };
        run();
        std::fprintf(stderr, "run returned");
      },
      ::testing::ExitedWithCode(EXIT_FAILURE), "^$");
}

// An exit asked for just before the hook fails (an installer's close while
// the engine gives up) is on its way: it takes its course, with no report.
TEST_F(AppBaseRun, AnExitAskedForBeforeTheSetupFailsTakesItsCourse) {
  registrations.setup = [](const AppHandle& handle) -> Status {
    handle->exit(4);
    return Error{"the WebView2 runtime could not create the web view"};
  };
  EXPECT_EQ(run(), 4);
  EXPECT_EQ(events, (Calls{"exit_requested:4", "exit:4"}));
  EXPECT_EQ(app->backend_calls, (Calls{"quit:4", "close_engine"}));
}

// A wait inside the setup hook (the web engine starting) runs the queue as
// a nested loop does, and gives way to the exit request it meets: whatever
// the hook then returns, no fatal report, no ready event and no loop; the
// exit event, then the requested code.
TEST_F(AppBaseRun, AnExitMetWhileTheSetupHookWaitsEndsTheRunWithItsCode) {
  for (const bool hook_fails : {true, false}) {
    SCOPED_TRACE(hook_fails ? "the hook fails" : "the hook succeeds");
    events.clear();
    registrations.setup = [this, hook_fails](const AppHandle& handle) -> Status {
      handle->exit(4);
      app->run_queue();
      if (hook_fails) return Error{"the application was asked to end before the environment was made"};
      return {};
    };
    EXPECT_EQ(run(), 4);
    EXPECT_EQ(events, (Calls{"exit_requested:4", "exit:4"}));
    EXPECT_EQ(app->backend_calls, (Calls{"quit:4", "close_engine"}));
  }
}

// Windows of the fake backend, made and driven on the test thread.
class WebWindowBaseOfFake : public ::testing::Test {
 protected:
  FakeWindow& open_main_window() {
    auto created = app->create_window(main_window);
    EXPECT_TRUE(created);
    return *app->opened.at(0);
  }

  Calls handed_over(FakeWindow& window) {
    app->run_queue();
    Calls calls;
    calls.swap(window.performed);
    return calls;
  }

  std::shared_ptr<FakeApp> app = FakeApp::make({}, config_with_page());
};

TEST_F(WebWindowBaseOfFake, AScriptForAWindowThatIsGoneFails) {
  FakeWindow& window = open_main_window();
  window.page_loaded();
  ASSERT_TRUE(window.eval("before"));
  window.destroy();
  EXPECT_EQ(app->get_window("main"), nullptr);
  const auto script = window.eval("after");
  ASSERT_FALSE(script);
  EXPECT_EQ(script.error().message, "the window main is gone");
  EXPECT_FALSE(window.navigate("http://127.0.0.1:8765/"));
  EXPECT_FALSE(window.show());
  // What waited when the window went is dropped with it.
  EXPECT_EQ(handed_over(window), Calls{});
}

// The base checks every call that reaches the native window, so the
// backend's *_impl never sees one off the main thread or once it is gone.
TEST_F(WebWindowBaseOfFake, NativeCallsAreRefusedOffTheMainThreadAndOnceTheWindowIsGone) {
  FakeWindow& window = open_main_window();
  const std::vector<std::pair<std::string, std::function<Status()>>> calls = {
      {"unminimize", [&] { return window.unminimize(); }},
      {"show", [&] { return window.show(); }},
      {"hide", [&] { return window.hide(); }},
      {"set_focus", [&] { return window.set_focus(); }},
  };
  for (const auto& [name, call] : calls) {
    Status off_main;
    std::thread([&, &call = call] { off_main = call(); }).join();
    ASSERT_FALSE(off_main) << name;
    EXPECT_EQ(off_main.error().message, name + " must be called on the main thread");
    EXPECT_TRUE(call()) << name;
  }
  EXPECT_EQ(window.shows, 1);
  window.destroy();
  for (const auto& [name, call] : calls) {
    const Status gone = call();
    ASSERT_FALSE(gone) << name;
    EXPECT_EQ(gone.error().message, "the window main is gone");
  }
  EXPECT_EQ(window.shows, 1);
}

TEST_F(WebWindowBaseOfFake, ARefusedNavigationLetsTheQueueGoOn) {
  FakeWindow& window = open_main_window();
  window.page_loaded();
  ASSERT_TRUE(window.navigate(std::string(testing::refused_address) + "elsewhere"));
  ASSERT_TRUE(window.eval("after the refusal"));
  ASSERT_TRUE(window.navigate("http://127.0.0.1:8765/"));
  ASSERT_TRUE(window.eval("on the new page"));
  EXPECT_EQ(handed_over(window),
            (Calls{"navigate:refused:elsewhere", "eval:after the refusal",
                   "navigate:http://127.0.0.1:8765/"}));
  window.page_loaded();
  EXPECT_EQ(handed_over(window), Calls{"eval:on the new page"});
}

TEST_F(WebWindowBaseOfFake, AHiddenWindowShowsOnceNoTrayHasShownTheIconForFiveSeconds) {
  FakeWindow& window = open_main_window();
  TrayIconConfig icon;
  icon.id = "vorn";
  ASSERT_TRUE(app->create_tray_icon(std::move(icon)));
  TraySink& tray = *app->tray_sink();
  tray.icon_shown(true);
  app->run_delayed();
  // The host goes and is back before the time is up: nothing shows.
  tray.icon_shown(false);
  EXPECT_EQ(app->delays, std::vector<std::chrono::milliseconds>{std::chrono::seconds(5)});
  tray.icon_shown(true);
  app->run_delayed();
  EXPECT_EQ(window.shows, 0);
  // Gone, back, and gone again: only the last absence counts.
  tray.icon_shown(false);
  tray.icon_shown(true);
  tray.icon_shown(false);
  app->run_delayed();
  EXPECT_EQ(window.shows, 1);
  EXPECT_TRUE(app->get_window("main"));
}

}  // namespace
}  // namespace talvane::shell
