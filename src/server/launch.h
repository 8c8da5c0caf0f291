#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "os/process.h"
#include "os/system.h"

namespace talvane {

struct LaunchCommand {
  std::filesystem::path program;
  std::vector<std::string> arguments;
  std::filesystem::path working_folder;

  friend bool operator==(const LaunchCommand&, const LaunchCommand&) = default;
};

// A packaged Vorn Main beside the executable (or in its vorn-main
// subfolder), else a source folder's interpreter: the one VORN_REPO names, or
// the nearest qualifying folder among the executable's folder and five of its
// ancestors. Nothing when none is found.
std::optional<LaunchCommand> find_launch_command(const os::System& system);
std::optional<LaunchCommand> find_launch_command();

// A folder that VORN_REPO names and that cannot be used: it is no folder, or
// it holds no interpreter in .venv.
struct UnusableSourceFolder {
  std::filesystem::path folder;
  bool is_folder = false;
  // It begins with "~" or "$", as a shell would expand but nothing did, and
  // `meant` is that expansion where the home folder or the variable is set.
  bool unexpanded = false;
  std::optional<std::filesystem::path> meant = std::nullopt;

  friend bool operator==(const UnusableSourceFolder&, const UnusableSourceFolder&) = default;
};

// Where find_launch_command found nothing because VORN_REPO named a folder
// that cannot be used, that folder; nothing otherwise.
std::optional<UnusableSourceFolder> unusable_named_source_folder(const os::System& system);

// The temporary folder joined with "vorn-desktop-main.log", worked out anew
// on each call.
std::filesystem::path log_file_path(const os::System& system);
std::filesystem::path log_file_path();

// Starts the command with "--log-file" and the log file path after its own
// arguments, and its standard output and error appended to that file.
Result<os::Child> spawn_server(const LaunchCommand& command, const os::System& system);
Result<os::Child> spawn_server(const LaunchCommand& command);

}  // namespace talvane
