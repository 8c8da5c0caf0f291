#include "shell/work_area.h"

#include <gtest/gtest.h>

#include <string>

namespace talvane::shell {
namespace {

std::string described(const PixelRect& rect) {
  return std::to_string(rect.x) + "," + std::to_string(rect.y) + " " + std::to_string(rect.width) +
         "x" + std::to_string(rect.height);
}

TEST(FitInto, AWindowGoesCentredIntoTheWorkAreaAndNoLargerThanIt) {
  struct Case {
    const char* label;
    PixelSize wanted;
    PixelRect work_area;
    const char* placed;
  };
  const Case cases[] = {
      // 1320 x 860 at 150 % with its frame, on 1920 x 1080 less a 48-pixel taskbar.
      {"too tall and too wide", {1996, 1329}, {0, 0, 1920, 1032}, "0,0 1920x1032"},
      // 1320 x 860 at 100 % with its frame, on 1366 x 768 less a 40-pixel taskbar.
      {"too tall", {1336, 899}, {0, 0, 1366, 728}, "15,0 1336x728"},
      {"room to spare", {1336, 899}, {0, 0, 1920, 1040}, "292,70 1336x899"},
      // A second monitor left of the first, its taskbar at the top.
      {"away from the origin", {1000, 600}, {-1600, 40, 1600, 860}, "-1300,170 1000x600"},
      {"exactly the work area", {800, 600}, {10, 20, 800, 600}, "10,20 800x600"},
      {"an empty work area", {1336, 899}, {0, 0, 0, 0}, "0,0 1336x899"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(described(fit_into(c.wanted, c.work_area)), c.placed) << c.label;
}

TEST(FitRescaled, AWindowAtANewScaleIsNoLargerThanTheWorkAreaAndStaysWhereTheSystemPutsIt) {
  struct Case {
    const char* label;
    PixelRect suggested;
    PixelRect work_area;
    const char* placed;
  };
  const Case cases[] = {
      // Dragged from a 100 % monitor onto a 150 % 1920 x 1080 one on its
      // right, less a 48-pixel taskbar: 1320 x 860 with its frame at 150 %.
      {"too tall and too wide", {1700, 120, 1996, 1329}, {1920, 0, 1920, 1032}, "1700,120 1920x1032"},
      {"too tall", {2100, -30, 1336, 1329}, {1920, 0, 1920, 1032}, "2100,-30 1336x1032"},
      // Back onto the 100 % monitor, where it fits as suggested.
      {"room to spare", {300, 90, 1336, 899}, {0, 0, 1920, 1040}, "300,90 1336x899"},
      {"exactly the work area", {0, 0, 1920, 1040}, {0, 0, 1920, 1040}, "0,0 1920x1040"},
      {"an empty work area", {10, 20, 1996, 1329}, {0, 0, 0, 0}, "10,20 1996x1329"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(described(fit_rescaled(c.suggested, c.work_area)), c.placed) << c.label;
}

TEST(LeastWithin, TheMinimumNeverExceedsTheWorkArea) {
  const PixelRect small{0, 0, 1366, 728};
  // 760 x 520 at 150 % with its frame fits on no 768-pixel screen.
  const PixelSize scaled = least_within({1156, 819}, small);
  EXPECT_EQ(scaled.width, 1156);
  EXPECT_EQ(scaled.height, 728);
  const PixelSize unscaled = least_within({776, 559}, small);
  EXPECT_EQ(unscaled.width, 776);
  EXPECT_EQ(unscaled.height, 559);
  const PixelSize unknown = least_within({776, 559}, PixelRect{});
  EXPECT_EQ(unknown.width, 776);
  EXPECT_EQ(unknown.height, 559);
}

}  // namespace
}  // namespace talvane::shell
