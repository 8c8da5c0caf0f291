#include "server/launch.h"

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
  if (!system.is_directory(*named)) return UnusableSourceFolder{*named, false};
  if (!system.is_regular_file(interpreter_of(*named))) return UnusableSourceFolder{*named, true};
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
