#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace talvane::testing {

// A fresh folder under the system's temporary folder, removed with all it
// holds when the test ends.
class TempFolder {
 public:
  explicit TempFolder(const std::string& name_start = "talvane-launch-") {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            (name_start + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace talvane::testing
