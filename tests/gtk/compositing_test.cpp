#include "shell/gtk/compositing.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "temp_folder.h"

namespace talvane::shell::gtk {
namespace {

// What an entry of the device folder is: a node that opens for reading and
// writing (a file here, or a link to the null device, a character device),
// or one that is listed but cannot be opened so.
enum class Kind { openable, device_link, dangling_link, folder };

struct Entry {
  std::string name;
  Kind kind = Kind::openable;
};

void make_entry(const std::filesystem::path& folder, const Entry& entry) {
  const auto path = folder / entry.name;
  std::filesystem::create_directories(path.parent_path());
  switch (entry.kind) {
    case Kind::openable: std::ofstream(path).put('\n'); break;
    case Kind::device_link: std::filesystem::create_symlink("/dev/null", path); break;
    case Kind::dangling_link: std::filesystem::create_symlink(folder / "gone", path); break;
    case Kind::folder: std::filesystem::create_directory(path); break;
  }
}

TEST(Compositing, StaysOnlyWhereTheDeviceFolderHoldsARenderNodeThatOpens) {
  struct Case {
    std::vector<Entry> entries;
    Compositing expected;
  };
  const Case cases[] = {
      {{}, Compositing::off},
      {{{"card0"}}, Compositing::off},
      {{{"card0"}, {"by-path/pci-0000:00:02.0-card"}}, Compositing::off},
      {{{"renderD"}}, Compositing::off},
      {{{"renderD128x"}}, Compositing::off},
      {{{"xrenderD128"}}, Compositing::off},
      {{{"renderD128"}}, Compositing::engine_default},
      {{{"card0"}, {"card1"}, {"renderD129"}}, Compositing::engine_default},
      {{{"renderD128", Kind::device_link}}, Compositing::engine_default},
      {{{"renderD128", Kind::dangling_link}}, Compositing::off},
      {{{"renderD128", Kind::folder}}, Compositing::off},
      {{{"card0"}, {"renderD128", Kind::dangling_link}, {"renderD129"}},
       Compositing::engine_default},
  };
  for (const Case& c : cases) {
    testing::TempFolder devices("talvane-dri-");
    std::string listed;
    for (const Entry& entry : c.entries) {
      make_entry(devices.path(), entry);
      listed += entry.name + "(" + std::to_string(static_cast<int>(entry.kind)) + ") ";
    }
    EXPECT_EQ(compositing_for(devices.path()), c.expected) << "entries: " << listed;
  }
}

// The choice as a user who is not root would make it: root opens a node
// whatever its permissions, so as root the check runs in a child that has
// become nobody.
Compositing compositing_for_a_user(const std::filesystem::path& devices) {
  if (geteuid() != 0) return compositing_for(devices);
  const pid_t child = fork();
  if (child == 0) {
    const bool dropped = setgid(65534) == 0 && setuid(65534) == 0;
    _exit(!dropped ? 2 : compositing_for(devices) == Compositing::off ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < 2) << "could not become nobody";
  return WIFEXITED(status) && WEXITSTATUS(status) == 1 ? Compositing::engine_default
                                                       : Compositing::off;
}

// Outside the render group the node is there but refuses this user.
TEST(Compositing, FollowsWhetherThisUserMayOpenTheNodeForWriting) {
  for (const auto& [mode, expected] :
       {std::pair{std::filesystem::perms::owner_read, Compositing::off},
        std::pair{std::filesystem::perms::all, Compositing::engine_default}}) {
    testing::TempFolder devices("talvane-dri-");
    std::filesystem::permissions(devices.path(), std::filesystem::perms::all);
    make_entry(devices.path(), {"renderD128"});
    std::filesystem::permissions(devices.path() / "renderD128", mode);
    EXPECT_EQ(compositing_for_a_user(devices.path()), expected) << static_cast<int>(mode);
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
