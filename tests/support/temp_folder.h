#pragma once

#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace talvane::testing {

// A fresh folder under the system's temporary folder, removed with all it
// holds when the test ends. Its name holds a space and a non-ASCII letter,
// so that every path built in it tests quoting and the system's encoding.
class TempFolder {
 public:
  explicit TempFolder(const std::string& name_start = "talvane-") {
    static std::atomic<unsigned> made{0};
    std::random_device random;
    const std::string name = name_start + "w\xc3\xa9n " + std::to_string(random()) + "-" +
                             std::to_string(made++);
    path_ = std::filesystem::temp_directory_path() /
            std::filesystem::path(std::u8string(name.begin(), name.end()));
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
