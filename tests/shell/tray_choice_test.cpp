/*
 * Checks how a preferred tray and a fallback act together as one icon. The first tests drive
 * TrayChoice, which is told whether each tray shows the icon and answers through two callbacks:
 * one switches the fallback, the other reports whether the icon is shown. The later ones run
 * prefer_tray with two fake parts. Reports enter through the sinks those parts were given and come
 * out at an outer sink, and parts and sink write to one log, so a single comparison covers the
 * order of everything.
 */
#include "shell/tray_choice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace talvane::shell {
namespace {

// Every call the choice makes, as "fallback:on|off" and "shown:yes|no".
struct Recorder {
  // Declared ahead of choice, so it exists before and outlives the callbacks that write to it.
  std::vector<std::string> calls;
  TrayChoice choice{
      [this](bool visible) { calls.push_back(visible ? "fallback:on" : "fallback:off"); },
      [this](bool shown) { calls.push_back(shown ? "shown:yes" : "shown:no"); }};
};

TEST(TrayChoice, TheFallbackWaitsForThePreferredTraysFirstAnswer) {
  Recorder r;
  EXPECT_TRUE(r.calls.empty());
  EXPECT_FALSE(r.choice.icon_shown());
  r.choice.preferred_shown(false);
  // No "shown:no" is expected: the icon was not shown before, and only changes are reported.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"fallback:on"}));
}

TEST(TrayChoice, APreferredTrayShownAtOnceNeverBringsUpTheFallback) {
  Recorder r;
  r.choice.preferred_shown(true);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"shown:yes"}));
}

TEST(TrayChoice, TheFallbackShowsTheIconOnceItIsEmbedded) {
  Recorder r;
  r.choice.preferred_shown(false);
  r.choice.fallback_shown(true);
  EXPECT_TRUE(r.choice.icon_shown());
  r.choice.fallback_shown(false);
  EXPECT_FALSE(r.choice.icon_shown());
  EXPECT_EQ(r.calls, (std::vector<std::string>{"fallback:on", "shown:yes", "shown:no"}));
}

TEST(TrayChoice, AShownItemHidesTheFallbackAndTheIconStaysShownThroughTheSwitch) {
  Recorder r;
  r.choice.preferred_shown(false);
  r.choice.fallback_shown(true);
  r.choice.preferred_shown(true);
  // This late report must not count as the icon going away, as the preferred tray is showing it.
  r.choice.fallback_shown(false);  // the hidden icon leaves its tray
  EXPECT_TRUE(r.choice.icon_shown());
  EXPECT_EQ(r.calls, (std::vector<std::string>{"fallback:on", "shown:yes", "fallback:off"}));
}

TEST(TrayChoice, WhenTheHostGoesTheFallbackComesBackAndShowsOnceEmbedded) {
  Recorder r;
  r.choice.preferred_shown(true);
  // Drops the "shown:yes" of the setup, so that the list below starts with the loss of the host.
  r.calls.clear();
  r.choice.preferred_shown(false);
  EXPECT_FALSE(r.choice.icon_shown());
  r.choice.fallback_shown(true);
  EXPECT_TRUE(r.choice.icon_shown());
  r.choice.preferred_shown(true);
  // The fallback is switched on before the loss is reported. The last switch adds no second
  // "shown:yes", because the icon was shown all along.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"fallback:on", "shown:no", "shown:yes",
                                               "fallback:off"}));
}

TEST(TrayChoice, AFallbackHiddenAndShownAgainMustBeEmbeddedAfresh) {
  Recorder r;
  r.choice.preferred_shown(false);
  r.choice.fallback_shown(true);
  r.choice.preferred_shown(true);
  r.choice.preferred_shown(false);
  // The fallback's earlier report was dropped when it was hidden. Were it kept, the icon would
  // count as shown while neither tray has it.
  EXPECT_FALSE(r.choice.icon_shown());
  r.choice.fallback_shown(true);
  EXPECT_TRUE(r.choice.icon_shown());
}

// Two parts made by prefer_tray, each logging as "<name>:<what>" into one
// log with the outer sink, and handing the test its sink to report through.
class PreferTrayTest : public ::testing::Test {
 protected:
  // Its lifetime is visible in the log through constructor and destructor. It keeps a reference to
  // the fixture's log, so a test must let go of its tray before the fixture ends, as a local
  // variable does.
  struct Part final : TrayBackend {
    Part(std::string part_name, std::vector<std::string>& into)
        : name(std::move(part_name)), log(into) {
      log.push_back(name + ":made");
    }
    ~Part() override { log.push_back(name + ":removed"); }
    void open_menu() override { log.push_back(name + ":menu"); }
    std::string name;
    std::vector<std::string>& log;
  };

  struct OuterSink final : TraySink {
    explicit OuterSink(std::vector<std::string>& into) : log(into) {}
    void tray_event(const TrayEvent&) override {
      log.push_back("event");
      // Opens the menu from inside the event, while the event is still being delivered.
      if (chosen && open_menu_on_event) chosen->open_menu();
    }
    void menu_item_chosen(const std::string& id) override { log.push_back("chosen:" + id); }
    void icon_shown(bool shown) override { log.push_back(shown ? "shown:yes" : "shown:no"); }
    std::vector<std::string>& log;
    // Not owned; make sets it once there is a tray.
    TrayBackend* chosen = nullptr;
    bool open_menu_on_event = false;
  };

  // The factory stores the sink it was given in the caller's slot each time it makes a part, so
  // the slot follows a part that is made afresh. On failure it touches neither slot nor log.
  TrayBackendFactory part(const std::string& name, TraySink** sink, bool fails = false) {
    return [this, name, sink, fails](const TrayIconConfig&,
                                     TraySink& given) -> Result<std::unique_ptr<TrayBackend>> {
      if (fails) return Error{name + " failed"};
      *sink = &given;
      return std::unique_ptr<TrayBackend>(std::make_unique<Part>(name, log));
    };
  }

  Result<std::unique_ptr<TrayBackend>> make(bool preferred_fails = false,
                                            bool fallback_fails = false) {
    auto made = prefer_tray(part("item", &item, preferred_fails),
                            part("xembed", &xembed, fallback_fails))(config, outer);
    if (made) outer.chosen = made->get();
    return made;
  }

  // Has to stay above outer, which binds a reference to it when it is initialised.
  std::vector<std::string> log;
  OuterSink outer{log};
  TrayIconConfig config;
  TraySink* item = nullptr;
  // Stays null until the fallback is first made. With a working item, a test must therefore report
  // the item as not shown before it uses this.
  TraySink* xembed = nullptr;
};

TEST_F(PreferTrayTest, TheFallbackGoesWhileTheItemIsShownAndIsMadeAfreshWhenItIsNot) {
  auto tray = make();
  ASSERT_TRUE(tray.ok());
  // The fallback is absent here: making it waits for the item's first answer.
  EXPECT_EQ(log, (std::vector<std::string>{"shown:no", "item:made"}));
  log.clear();
  item->icon_shown(false);
  xembed->icon_shown(true);
  // The fallback is removed without another "shown:yes", since the icon only changes hands.
  item->icon_shown(true);
  EXPECT_EQ(log, (std::vector<std::string>{"xembed:made", "shown:yes", "xembed:removed"}));
  log.clear();
  item->icon_shown(false);
  // Made a second time, so xembed now points to the new part's sink. The icon counts as not shown
  // until that part reports it.
  EXPECT_EQ(log, (std::vector<std::string>{"xembed:made", "shown:no"}));
  log.clear();
  tray->reset();
  EXPECT_EQ(log, (std::vector<std::string>{"item:removed", "xembed:removed"}));
}

TEST_F(PreferTrayTest, EventsOfEitherPartReachTheSinkAndTheMenuOpensInThePartThatDelivered) {
  auto tray = make();
  ASSERT_TRUE(tray.ok());
  item->icon_shown(false);
  outer.open_menu_on_event = true;
  log.clear();
  xembed->tray_event(TrayEvent{});
  item->tray_event(TrayEvent{});
  item->menu_item_chosen("quit");
  xembed->menu_item_chosen("open");
  (*tray)->open_menu();  // outside an event: nothing to open it for
  // Each menu entry follows the event of its own part, although the sink opens both through the
  // same tray. The call outside an event leaves no entry.
  EXPECT_EQ(log, (std::vector<std::string>{"event", "xembed:menu", "event", "item:menu",
                                           "chosen:quit", "chosen:open"}));
}

// A fallback that cannot be made is only found out once it is needed.
TEST_F(PreferTrayTest, OnePartIsEnoughAndOnlyWhenNeitherCanBeMadeIsItAnError) {
  struct Case {
    bool preferred_fails, fallback_fails, made;
  };
  // The middle case succeeds even though its fallback would fail, because the item has not yet
  // reported and nothing has asked for the fallback.
  for (const Case c : {Case{true, false, true}, Case{false, true, true}, Case{true, true, false}}) {
    log.clear();
    auto tray = make(c.preferred_fails, c.fallback_fails);
    EXPECT_EQ(tray.ok(), c.made) << c.preferred_fails << c.fallback_fails;
    if (!tray.ok()) {
      // The error names both failures, so the reason for the preferred part is not hidden by the
      // fallback's.
      EXPECT_NE(tray.error().message.find("item failed"), std::string::npos);
      EXPECT_NE(tray.error().message.find("xembed failed"), std::string::npos);
    }
  }
}

TEST_F(PreferTrayTest, WithoutAFallbackOnlyTheItemShowsTheIcon) {
  auto tray = make(false, true);
  ASSERT_TRUE(tray.ok());
  log.clear();
  item->icon_shown(true);
  item->icon_shown(false);
  // A failing factory logs nothing, so only the icon's own changes appear, and after the item goes
  // nothing takes its place.
  EXPECT_EQ(log, (std::vector<std::string>{"shown:yes", "shown:no"}));
}

}  // namespace
}  // namespace talvane::shell
