#include "shell/tray_icon.h"

#include <gtest/gtest.h>

#include "recording_app.h"

namespace talvane::shell {
namespace {

// A backend that records what the dispatch asks of it and hands its sink to
// the test, which plays the native events.
struct FakeBackend final : TrayBackend {
  explicit FakeBackend(std::vector<std::string>& into) : log(into) {}
  ~FakeBackend() override { log.push_back("removed"); }
  void open_menu() override { log.push_back("menu"); }
  std::vector<std::string>& log;
};

class TrayIconTest : public ::testing::Test {
 protected:
  std::unique_ptr<TrayIcon> make(TrayIconConfig config) {
    config.on_tray_event = [this](const AppHandle& handle, const TrayEvent& event) {
      EXPECT_EQ(handle, app);
      EXPECT_EQ(event.tray_id, "vorn");
      log.push_back("tray event");
    };
    config.on_menu_event = [this](const AppHandle& handle, const MenuEvent& event) {
      EXPECT_EQ(handle, app);
      log.push_back("menu event " + event.id);
    };
    auto made = TrayIcon::create(
        std::move(config), app,
        [this](const TrayIconConfig& seen, TraySink& given) -> Result<std::unique_ptr<TrayBackend>> {
          shown = seen;
          sink = &given;
          return std::unique_ptr<TrayBackend>(std::make_unique<FakeBackend>(log));
        },
        [this] { log.push_back("shown changed"); });
    EXPECT_TRUE(made.ok());
    return made.ok() ? std::move(*made) : nullptr;
  }

  static TrayIconConfig config(
      bool on_left, bool on_right,
      TrayMenu menu = {
          {.id = "quit", .text = "Quit", .enabled = true, .accelerator = std::nullopt}}) {
    return TrayIconConfig{.id = "vorn",
                          .tooltip = "Talvane",
                          .menu = std::move(menu),
                          .menu_on_left_click = on_left,
                          .menu_on_right_click = on_right,
                          .icon = std::nullopt,
                          .on_menu_event = {},
                          .on_tray_event = {}};
  }

  static TrayEvent click(MouseButton button, ButtonState state,
                         TrayEvent::Kind kind = TrayEvent::Kind::click) {
    TrayEvent event;
    event.kind = kind;
    event.button = button;
    event.state = state;
    return event;
  }

  std::shared_ptr<testing::RecordingApp> app = std::make_shared<testing::RecordingApp>();
  std::vector<std::string> log;
  TrayIconConfig shown;
  TraySink* sink = nullptr;
};

TEST_F(TrayIconTest, TheMenuOpensAfterTheHandlerOnTheReleaseOfAButtonWhoseFlagIsSet) {
  using Kind = TrayEvent::Kind;
  struct Case {
    bool on_left, on_right;
    TrayEvent event;
    bool opens;
  };
  const Case cases[] = {
      {false, true, click(MouseButton::right, ButtonState::up), true},
      {false, true, click(MouseButton::right, ButtonState::down), false},
      {false, true, click(MouseButton::left, ButtonState::up), false},
      {true, false, click(MouseButton::left, ButtonState::up), true},
      {true, false, click(MouseButton::right, ButtonState::up), false},
      {true, true, click(MouseButton::middle, ButtonState::up), false},
      {true, true, click(MouseButton::left, ButtonState::up, Kind::double_click), false},
      {true, true, click(MouseButton::left, ButtonState::up, Kind::pointer_move), false},
  };
  for (const auto& c : cases) {
    log.clear();
    auto icon = make(config(c.on_left, c.on_right));
    ASSERT_TRUE(icon && sink);
    sink->tray_event(c.event);
    const std::vector<std::string> expected = c.opens
                                                  ? std::vector<std::string>{"tray event", "menu"}
                                                  : std::vector<std::string>{"tray event"};
    EXPECT_EQ(log, expected) << "left " << c.on_left << " right " << c.on_right << " button "
                             << int(c.event.button) << " state " << int(c.event.state) << " kind "
                             << int(c.event.kind);
  }
}

TEST_F(TrayIconTest, WithoutMenuItemsNoMenuOpens) {
  auto icon = make(config(true, true, {}));
  sink->tray_event(click(MouseButton::right, ButtonState::up));
  EXPECT_EQ(log, std::vector<std::string>{"tray event"});
}

TEST_F(TrayIconTest, TheBackendGetsTheConfigurationAndReportsChosenItemsById) {
  auto icon = make(
      config(false, true,
             {{.id = "open", .text = "Open Vorn", .enabled = true, .accelerator = std::nullopt},
              {.id = "quit", .text = "Quit", .enabled = false, .accelerator = std::nullopt}}));
  EXPECT_EQ(shown.id, "vorn");
  EXPECT_EQ(shown.tooltip, "Talvane");
  ASSERT_EQ(shown.menu.size(), 2u);
  EXPECT_EQ(shown.menu[1].text, "Quit");
  EXPECT_FALSE(shown.menu[1].enabled);
  sink->menu_item_chosen("open");
  EXPECT_EQ(log, std::vector<std::string>{"menu event open"});
  icon.reset();
  EXPECT_EQ(log, (std::vector<std::string>{"menu event open", "removed"}));
}

TEST_F(TrayIconTest, AnEndedApplicationGetsNoEvents) {
  auto icon = make(config(false, true));
  app.reset();
  sink->tray_event(click(MouseButton::right, ButtonState::up));
  sink->menu_item_chosen("quit");
  EXPECT_TRUE(log.empty());
}

TEST_F(TrayIconTest, EachChangeOfWhetherTheIconIsShownIsHeardOnce) {
  auto icon = make(config(false, true));
  EXPECT_TRUE(icon->shown());
  for (bool now_shown : {true, false, false, true, true}) sink->icon_shown(now_shown);
  EXPECT_EQ(log, (std::vector<std::string>{"shown changed", "shown changed"}));
  EXPECT_TRUE(icon->shown());
}

TEST_F(TrayIconTest, TheBackendsFailureIsTheError) {
  auto made = TrayIcon::create(
      config(false, true), app,
      [](const TrayIconConfig&, TraySink&) -> Result<std::unique_ptr<TrayBackend>> {
        return Error{"no tray"};
      },
      nullptr);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().message, "no tray");
}

}  // namespace
}  // namespace talvane::shell
