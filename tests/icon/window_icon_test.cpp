/*
 * Checks that the default window icon is, byte for byte, what the decoder makes of the committed
 * icon at 32 pixels, so both come from the same image.
 */
#include "os/desktop.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "icon/ico.h"

extern const unsigned char committed_icon_ico[];
extern const std::size_t committed_icon_ico_size;

namespace talvane {
namespace {

TEST(DefaultWindowIcon, IsTheApplicationIconsImageAt32Pixels) {
  auto expected = icon::decode_ico({committed_icon_ico, committed_icon_ico_size}, 32);
  ASSERT_TRUE(expected);
  auto icon = os::default_window_icon();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 32u);
  EXPECT_EQ(icon->rgba, expected->rgba);
}

}  // namespace
}  // namespace talvane
