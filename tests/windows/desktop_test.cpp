// Runs as a windowed (GUI subsystem) program with the application's
// resources, the form the application itself has on Windows.

#include "os/desktop.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_vorn_main_control.h"
#include "os/win32/icon_image.h"

namespace talvane {
namespace {

constexpr int side = 32;

// A 32 x 32 icon whose colour pixels all have `alpha` and whose mask marks
// the top row transparent.
HICON make_icon(std::uint8_t alpha) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = side;
  info.bmiHeader.biHeight = -side;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP colour = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!colour) return nullptr;
  auto* pixels = static_cast<std::uint8_t*>(bits);
  for (int i = 0; i < side * side; ++i) {
    pixels[4 * i] = 0x10;
    pixels[4 * i + 1] = 0x20;
    pixels[4 * i + 2] = 0x30;
    pixels[4 * i + 3] = alpha;
  }
  // Rows of a device bitmap are padded to two bytes; 32 bits need none.
  std::array<std::uint8_t, side * side / 8> mask_bits{};
  for (int x = 0; x < side / 8; ++x) mask_bits[x] = 0xFF;
  HBITMAP mask = CreateBitmap(side, side, 1, 1, mask_bits.data());
  ICONINFO icon_info{TRUE, 0, 0, mask, colour};
  HICON icon = CreateIconIndirect(&icon_info);
  DeleteObject(colour);
  DeleteObject(mask);
  return icon;
}

std::uint8_t alpha_at(const Image& image, int x, int y) {
  return image.rgba[static_cast<std::size_t>(4 * (y * side + x) + 3)];
}

TEST(WindowsIcon, TransparencyComesFromTheMaskOnlyWhenNoPixelHasAlpha) {
  struct Case {
    const char* label;
    std::uint8_t alpha;
    std::uint8_t top_row_alpha;
    std::uint8_t other_alpha;
  };
  const Case cases[] = {
      {"no alpha at all: the mask decides", 0, 0, 255},
      {"alpha present: the mask is ignored", 0x80, 0x80, 0x80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    HICON icon = make_icon(c.alpha);
    ASSERT_TRUE(icon);
    const auto image = os::win32::icon_image(icon);
    DestroyIcon(icon);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, static_cast<std::uint32_t>(side));
    ASSERT_EQ(image->height, static_cast<std::uint32_t>(side));
    ASSERT_EQ(image->rgba.size(), static_cast<std::size_t>(4 * side * side));
    EXPECT_EQ(alpha_at(*image, 0, 0), c.top_row_alpha);
    EXPECT_EQ(alpha_at(*image, side - 1, 0), c.top_row_alpha);
    EXPECT_EQ(alpha_at(*image, 0, 1), c.other_alpha);
    EXPECT_EQ(alpha_at(*image, side - 1, side - 1), c.other_alpha);
    const std::vector<std::uint8_t> first_pixel(image->rgba.begin(), image->rgba.begin() + 3);
    EXPECT_EQ(first_pixel, (std::vector<std::uint8_t>{0x30, 0x20, 0x10}));
  }
}

// Wine passes web addresses to xdg-open; ctest puts a recorder of that name
// first on PATH. Windows proper would start the default browser instead.
TEST(WindowsBrowser, AddressReachesTheWebHandlerAsOneArgument) {
  const std::filesystem::path record = BROWSER_RECORD;
  std::filesystem::remove(record);
  const std::string address = "http://127.0.0.1:8765/ui?x=1&y=a;b";
  const Status opened = os::open_in_browser(address);
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(fake_vorn::wait_for_text(record), address + "\n");
}

}  // namespace
}  // namespace talvane

int wmain(int argc, wchar_t** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
