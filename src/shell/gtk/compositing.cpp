#include "shell/gtk/compositing.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>

#include "common/ascii.h"

namespace talvane::shell::gtk {
namespace {

bool is_render_node_name(const std::string& name) {
  constexpr std::string_view prefix = "renderD";
  return name.size() > prefix.size() && name.starts_with(prefix) &&
         std::all_of(name.begin() + prefix.size(), name.end(),
                     [](char c) { return ascii::is_digit(c); });
}

// In a container, or for a user outside the render group, a node is listed
// that cannot be used: only one this process can open for reading and
// writing is a GPU to draw with.
bool can_open_for_reading_and_writing(const std::filesystem::path& node) {
  const int fd = open(node.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace

Compositing compositing_for(const std::filesystem::path& device_folder) {
  std::error_code error;
  std::filesystem::directory_iterator entries(device_folder, error);
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    if (is_render_node_name(entries->path().filename().string()) &&
        can_open_for_reading_and_writing(entries->path())) {
      return Compositing::engine_default;
    }
  }
  return Compositing::off;
}

std::filesystem::path render_node_folder() {
  const char* chosen = std::getenv("TALVANE_DRI_FOLDER");
  return chosen && *chosen ? std::filesystem::path(chosen) : std::filesystem::path("/dev/dri");
}

}  // namespace talvane::shell::gtk
