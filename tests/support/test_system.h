#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "os/system.h"

namespace talvane::testing {

// The real system, except for the executable's path and the environment,
// which a test sets to place the application inside a folder layout it built.
class TestSystem : public os::System {
 public:
  std::optional<std::filesystem::path> executable;
  std::map<std::string, std::string> environment;
  std::optional<std::filesystem::path> temp;

  std::optional<std::filesystem::path> executable_path() const override { return executable; }
  std::optional<std::string> environment_text(const char* name) const override {
    auto it = environment.find(name);
    if (it == environment.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::filesystem::path> environment_path(const char* name) const override {
    auto it = environment.find(name);
    if (it == environment.end()) return std::nullopt;
    // The values are UTF-8, as the real system gives its text.
    return std::filesystem::path(std::u8string(it->second.begin(), it->second.end()));
  }
  std::filesystem::path temp_folder() const override {
    return temp ? *temp : os::this_system().temp_folder();
  }
  bool is_regular_file(const std::filesystem::path& path) const override {
    return os::this_system().is_regular_file(path);
  }
  bool is_directory(const std::filesystem::path& path) const override {
    return os::this_system().is_directory(path);
  }
};

}  // namespace talvane::testing
