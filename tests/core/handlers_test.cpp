#include "tray/handlers.h"

#include <gtest/gtest.h>

#include "recording_app.h"

namespace talvane {
namespace {

using Calls = std::vector<std::string>;
const Calls shown{"unminimize", "show", "focus"};

struct MenuCase {
  const char* id;
  Calls expected;
};

TEST(MenuEvent, ActsOnlyOnTheExactIds) {
  const MenuCase cases[] = {
      {"open", shown}, {"quit", {"exit:0"}}, {"Open", {}}, {"QUIT", {}}, {"", {}}, {"open ", {}},
  };
  for (const auto& c : cases) {
    auto app = testing::app_with_main_window();
    handle_menu_event(app, shell::MenuEvent{c.id});
    EXPECT_EQ(app->log->calls(), c.expected) << "id \"" << c.id << "\"";
  }
}

TEST(TrayEvent, OnlyALeftButtonReleaseShowsTheWindow) {
  using Kind = shell::TrayEvent::Kind;
  using shell::ButtonState;
  using shell::MouseButton;
  struct Case {
    Kind kind;
    MouseButton button;
    ButtonState state;
    bool shows;
  };
  const Case cases[] = {
      {Kind::click, MouseButton::left, ButtonState::up, true},
      {Kind::click, MouseButton::left, ButtonState::down, false},
      {Kind::click, MouseButton::right, ButtonState::up, false},
      {Kind::click, MouseButton::right, ButtonState::down, false},
      {Kind::click, MouseButton::middle, ButtonState::up, false},
      {Kind::double_click, MouseButton::left, ButtonState::up, false},
      {Kind::pointer_enter, MouseButton::left, ButtonState::up, false},
      {Kind::pointer_move, MouseButton::left, ButtonState::up, false},
      {Kind::pointer_leave, MouseButton::left, ButtonState::up, false},
  };
  for (const auto& c : cases) {
    auto app = testing::app_with_main_window();
    shell::TrayEvent event;
    event.kind = c.kind;
    event.button = c.button;
    event.state = c.state;
    handle_tray_event(app, event);
    EXPECT_EQ(app->log->calls(), c.shows ? shown : Calls{})
        << "kind " << int(c.kind) << " button " << int(c.button) << " state " << int(c.state);
  }
}

TEST(ShowMainWindow, EveryStepRunsEvenWhenTheOneBeforeFailed) {
  auto app = testing::app_with_main_window();
  app->main_window->failing = {"unminimize", "show"};
  show_main_window(app);
  EXPECT_EQ(app->log->calls(), shown);
}

TEST(ShowMainWindow, WithoutAMainWindowDoesNothing) {
  auto app = std::make_shared<testing::RecordingApp>();
  show_main_window(app);
  handle_menu_event(app, shell::MenuEvent{"open"});
  EXPECT_TRUE(app->log->calls().empty());
}

TEST(WindowEvent, ACloseRequestIsRefusedAndHidesTheWindow) {
  auto app = testing::app_with_main_window();
  for (bool hide_fails : {false, true}) {
    app->main_window->failing = hide_fails ? std::set<std::string>{"hide"} : std::set<std::string>{};
    shell::CloseRequest request;
    handle_window_event(app, *app->main_window,
                        shell::WindowEvent{shell::WindowEvent::Kind::close_requested, &request});
    EXPECT_TRUE(request.prevented());
  }
  EXPECT_EQ(app->log->calls(), (Calls{"hide", "hide"}));
}

TEST(WindowEvent, OtherEventsDoNothing) {
  auto app = testing::app_with_main_window();
  handle_window_event(app, *app->main_window,
                      shell::WindowEvent{shell::WindowEvent::Kind::other, nullptr});
  EXPECT_TRUE(app->log->calls().empty());
}

}  // namespace
}  // namespace talvane
