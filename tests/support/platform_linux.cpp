#include <signal.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "fake_vorn_main_control.h"
#include "platform.h"

namespace talvane::testing {

namespace fs = std::filesystem;

std::optional<NativeText> variable(const char* name) {
  const char* value = getenv(name);
  if (!value) return std::nullopt;
  return NativeText(value);
}

void set_variable(const char* name, const std::optional<NativeText>& value) {
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
}

const char* temp_folder_variable() { return "TMPDIR"; }

std::string null_device_record() { return "/dev/null"; }

// The right first bytes, but no permission to run.
NotAProgram make_not_a_program(const fs::path& folder) {
  const fs::path path = folder / "vorn-main";
  std::ofstream(path) << "\x7f" "ELF";
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  return {path, EACCES};
}

std::optional<std::string> fixed_error_text(int code) { return std::string(std::strerror(code)); }

bool is_running(unsigned long id) {
  const std::string stat = fake_vorn::read_text("/proc/" + std::to_string(id) + "/stat");
  const auto name_end = stat.rfind(')');
  if (name_end == std::string::npos) return false;
  char state = 0;
  if (std::sscanf(stat.c_str() + name_end + 1, " %c", &state) != 1) return false;
  return state != 'Z' && state != 'X';
}

void end_process(unsigned long id) { kill(static_cast<pid_t>(id), SIGKILL); }

bool stop_reaches_grandchildren() { return true; }

bool make_link(const fs::path& link, const fs::path& target, bool to_folder) {
  std::error_code error;
  if (to_folder)
    fs::create_directory_symlink(target, link, error);
  else
    fs::create_symlink(target, link, error);
  return !error;
}

}  // namespace talvane::testing
