#include "shell/gtk/compositing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace talvane::shell::gtk {
namespace {

TEST(Compositing, StaysOnlyWhereTheDeviceFolderListsARenderNode) {
  struct Case {
    std::vector<std::string> entries;
    Compositing expected;
  };
  const Case cases[] = {
      {{}, Compositing::off},
      {{"card0"}, Compositing::off},
      {{"card0", "by-path/pci-0000:00:02.0-card"}, Compositing::off},
      {{"renderD"}, Compositing::off},
      {{"renderD128x"}, Compositing::off},
      {{"xrenderD128"}, Compositing::off},
      {{"renderD128"}, Compositing::engine_default},
      {{"card0", "card1", "renderD129"}, Compositing::engine_default},
  };
  for (const Case& c : cases) {
    testing::TempFolder devices("talvane-dri-");
    std::string listed;
    for (const std::string& entry : c.entries) {
      const auto path = devices.path() / entry;
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path).put('\n');
      listed += entry + " ";
    }
    EXPECT_EQ(compositing_for(devices.path()), c.expected) << "entries: " << listed;
  }
}

TEST(Compositing, IsOffWhenThereIsNoDeviceFolder) {
  testing::TempFolder parent("talvane-dri-");
  EXPECT_EQ(compositing_for(parent.path() / "dri"), Compositing::off);
  std::ofstream(parent.path() / "not-a-folder").put('\n');
  EXPECT_EQ(compositing_for(parent.path() / "not-a-folder"), Compositing::off);
}

}  // namespace
}  // namespace talvane::shell::gtk
