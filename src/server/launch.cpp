#include "server/launch.h"

#include <algorithm>

namespace talvane {
namespace {

namespace fs = std::filesystem;

const char* const packaged_stem = "vorn-main";
const char* const log_file_name = "vorn-desktop-main.log";
// The executable's own folder and at most five of its ancestors.
constexpr int folders_searched = 6;

std::optional<LaunchCommand> find_packaged(const fs::path& app_folder, const os::System& system) {
  const fs::path name = os::executable_name(packaged_stem);
  for (const fs::path& candidate : {app_folder / name, app_folder / packaged_stem / name}) {
    if (system.is_regular_file(candidate)) return LaunchCommand{candidate, {}, app_folder};
  }
  return std::nullopt;
}

// A root (or a bare name) has no parent to go on to.
bool has_parent(const fs::path& path) {
  const fs::path parent = path.parent_path();
  return !parent.empty() && parent != path;
}

bool is_source_folder(const fs::path& folder, const os::System& system) {
  return system.is_directory(folder / "main" / "vorn_main") && system.is_directory(folder / ".venv");
}

std::optional<fs::path> search_source_folder(const fs::path& app_folder, const os::System& system) {
  fs::path folder = app_folder;
  for (int examined = 1; examined <= folders_searched; ++examined) {
    if (is_source_folder(folder, system)) return folder;
    if (!has_parent(folder)) break;
    folder = folder.parent_path();
  }
  return std::nullopt;
}

std::optional<fs::path> named_source_folder(const os::System& system) {
  return system.environment_path("VORN_REPO");
}

std::optional<fs::path> choose_source_folder(const fs::path& app_folder, const os::System& system) {
  if (auto named = named_source_folder(system)) return named;
  return search_source_folder(app_folder, system);
}

fs::path interpreter_of(const fs::path& source_folder) {
  return os::venv_interpreter(source_folder / ".venv");
}

std::optional<LaunchCommand> interpreter_command(const fs::path& source_folder,
                                                 const os::System& system) {
  const fs::path interpreter = interpreter_of(source_folder);
  if (!system.is_regular_file(interpreter)) return std::nullopt;
  return LaunchCommand{interpreter, {"-m", "vorn_main"}, source_folder};
}

std::optional<fs::path> app_folder_of(const os::System& system) {
  const auto executable = system.executable_path();
  if (!executable || !has_parent(*executable)) return std::nullopt;
  return executable->parent_path();
}

// What a shell would have made of a leading "~" (the home folder) or
// "$NAME" / "${NAME}" (the variable), the rest kept as written; nothing for
// another user's "~name".
std::optional<fs::path> shell_expansion(const std::string& text, const os::System& system) {
  std::string name;
  std::size_t rest = 0;
  if (text.starts_with('~')) {
    if (text.size() > 1 && text[1] != '/' && text[1] != '\\') return std::nullopt;
    name = "HOME";
    rest = 1;
  } else if (text.starts_with("${")) {
    rest = text.find('}');
    if (rest == std::string::npos) return std::nullopt;
    name = text.substr(2, rest - 2);
    ++rest;
  } else {
    rest = text.find_first_not_of(
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_", 1);
    if (rest == std::string::npos) rest = text.size();
    name = text.substr(1, rest - 1);
  }
  const auto value = name.empty() ? std::nullopt : system.environment_path(name.c_str());
  if (!value || value->empty()) return std::nullopt;
  const std::string after = text.substr(std::min(text.find_first_not_of("/\\", rest), text.size()));
  return after.empty() ? *value : *value / fs::path(std::u8string(after.begin(), after.end()));
}

UnusableSourceFolder unusable(const fs::path& folder, bool is_folder, const os::System& system) {
  UnusableSourceFolder found{folder, is_folder};
  const std::string text = os::path_text(folder);
  if (text.starts_with('~') || text.starts_with('$')) {
    found.unexpanded = true;
    found.meant = shell_expansion(text, system);
  }
  return found;
}

}  // namespace

std::optional<LaunchCommand> find_launch_command(const os::System& system) {
  const auto app_folder = app_folder_of(system);
  if (!app_folder) return std::nullopt;
  if (auto packaged = find_packaged(*app_folder, system)) return packaged;
  const auto source_folder = choose_source_folder(*app_folder, system);
  if (!source_folder) return std::nullopt;
  return interpreter_command(*source_folder, system);
}

// VORN_REPO is read only where no packaged Vorn Main comes first.
std::optional<UnusableSourceFolder> unusable_named_source_folder(const os::System& system) {
  const auto app_folder = app_folder_of(system);
  if (!app_folder || find_packaged(*app_folder, system)) return std::nullopt;
  const auto named = named_source_folder(system);
  if (!named) return std::nullopt;
  if (!system.is_directory(*named)) return unusable(*named, false, system);
  if (!system.is_regular_file(interpreter_of(*named))) return unusable(*named, true, system);
  return std::nullopt;
}

std::optional<LaunchCommand> find_launch_command() { return find_launch_command(os::this_system()); }

fs::path log_file_path(const os::System& system) { return system.temp_folder() / log_file_name; }

fs::path log_file_path() { return log_file_path(os::this_system()); }

Result<os::Child> spawn_server(const LaunchCommand& command, const os::System& system) {
  const fs::path log = log_file_path(system);
  std::vector<std::string> arguments = command.arguments;
  arguments.push_back("--log-file");
  arguments.push_back(os::path_text(log));
  // What the child prints before its own logging starts (a traceback, an
  // interpreter that cannot start it) lands in the log that the failure
  // messages name.
  return os::spawn(command.program, arguments, command.working_folder, log);
}

Result<os::Child> spawn_server(const LaunchCommand& command) {
  return spawn_server(command, os::this_system());
}

}  // namespace talvane
