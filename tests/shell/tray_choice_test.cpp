#include "shell/tray_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvane::shell {
namespace {

// Every call the choice makes, as "fallback:on|off" and "shown:yes|no".
struct Recorder {
  std::vector<std::string> calls;
  TrayChoice choice{
      [this](bool visible) { calls.push_back(visible ? "fallback:on" : "fallback:off"); },
      [this](bool shown) { calls.push_back(shown ? "shown:yes" : "shown:no"); }};
};

TEST(TrayChoice, StartsWithTheFallbackVisibleAndNoIconShown) {
  Recorder r;
  EXPECT_EQ(r.calls, (std::vector<std::string>{"fallback:on"}));
  EXPECT_FALSE(r.choice.icon_shown());
}

TEST(TrayChoice, TheFallbackShowsTheIconOnceItIsEmbedded) {
  Recorder r;
  r.choice.fallback_shown(true);
  EXPECT_TRUE(r.choice.icon_shown());
  r.choice.fallback_shown(false);
  EXPECT_FALSE(r.choice.icon_shown());
  EXPECT_EQ(r.calls, (std::vector<std::string>{"fallback:on", "shown:yes", "shown:no"}));
}

TEST(TrayChoice, AShownItemHidesTheFallbackAndTheIconStaysShownThroughTheSwitch) {
  Recorder r;
  r.choice.fallback_shown(true);
  r.choice.preferred_shown(true);
  r.choice.fallback_shown(false);  // the hidden icon leaves its tray
  EXPECT_TRUE(r.choice.icon_shown());
  EXPECT_EQ(r.calls, (std::vector<std::string>{"fallback:on", "shown:yes", "fallback:off"}));
}

TEST(TrayChoice, WhenTheHostGoesTheFallbackComesBackAndShowsOnceEmbedded) {
  Recorder r;
  r.choice.preferred_shown(true);
  r.calls.clear();
  r.choice.preferred_shown(false);
  EXPECT_FALSE(r.choice.icon_shown());
  r.choice.fallback_shown(true);
  EXPECT_TRUE(r.choice.icon_shown());
  r.choice.preferred_shown(true);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"fallback:on", "shown:no", "shown:yes",
                                               "fallback:off"}));
}

TEST(TrayChoice, AFallbackHiddenAndShownAgainMustBeEmbeddedAfresh) {
  Recorder r;
  r.choice.fallback_shown(true);
  r.choice.preferred_shown(true);
  r.choice.preferred_shown(false);
  EXPECT_FALSE(r.choice.icon_shown());
  r.choice.fallback_shown(true);
  EXPECT_TRUE(r.choice.icon_shown());
}

}  // namespace
}  // namespace talvane::shell
