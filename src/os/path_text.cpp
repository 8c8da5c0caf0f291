/*
 * Copies a path's UTF-8 form byte by byte into a std::string.
 */
#include "os/system.h"

namespace talvane::os {

std::string path_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace talvane::os
