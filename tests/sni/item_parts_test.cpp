#include <gtest/gtest.h>

#include "config/facts.h"
#include "shell/sni/status_notifier_item.h"

namespace talvane::shell::sni {
namespace {

TEST(IconPixmap, EachPixelGoesFromRgbaToArgbInNetworkOrder) {
  const Image image{2, 1, {0x10, 0x20, 0x30, 0x40, 0xa1, 0xb2, 0xc3, 0xff}};
  EXPECT_EQ(argb32_network_order(image),
            (std::vector<std::uint8_t>{0x40, 0x10, 0x20, 0x30, 0xff, 0xa1, 0xb2, 0xc3}));
}

TEST(IconPixmap, AnImageWhoseSizeAndPixelsDisagreeGivesNone) {
  for (const Image& image : {Image{2, 2, std::vector<std::uint8_t>(12)}, Image{0, 0, {}},
                             Image{1, 1, std::vector<std::uint8_t>(5)}})
    EXPECT_TRUE(argb32_network_order(image).empty()) << image.width << "x" << image.height;
}

TEST(MenuLabel, UnderscoresAreDoubledSoThatHostsShowThemAndMakeNoMnemonic) {
  EXPECT_EQ(menu_label("Open in the browser"), "Open in the browser");
  EXPECT_EQ(menu_label("a_b__c"), "a__b____c");
}

struct NoSink final : TraySink {
  void tray_event(const TrayEvent&) override {}
  void menu_item_chosen(const std::string&) override {}
  void icon_shown(bool) override {}
};

TEST(StatusNotifierItem, RefusesAMenuWithShortcuts) {
  TrayIconConfig config;
  config.menu = {{.id = "quit", .text = "Quit", .enabled = true, .accelerator = "Ctrl+Q"}};
  NoSink sink;
  auto item = status_notifier_item(facts::identifier)(config, sink);
  ASSERT_FALSE(item.ok());
  EXPECT_NE(item.error().message.find("shortcuts"), std::string::npos);
}

}  // namespace
}  // namespace talvane::shell::sni
