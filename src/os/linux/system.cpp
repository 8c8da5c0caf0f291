#include "os/system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <system_error>

#include "common/utf8.h"

namespace talvane::os {
namespace {

bool is_own_folder(const char* path) {
  struct stat status {};
  return stat(path, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid();
}

class LinuxSystem final : public System {
 public:
  std::optional<std::filesystem::path> executable_path() const override {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty()) return std::nullopt;
    return path;
  }

  std::optional<std::string> environment_text(const char* name) const override {
    const char* value = std::getenv(name);
    if (!value || !utf8::is_valid(value)) return std::nullopt;
    return std::string(value);
  }

  std::optional<std::filesystem::path> environment_path(const char* name) const override {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::filesystem::path(value);
  }

  // /tmp is shared by every user of the machine, so a log named there could
  // be planted, read or refused by another user's file of the same name; the
  // session's runtime folder belongs to this user alone. After su, though,
  // XDG_RUNTIME_DIR still names the first user's folder, where this user can
  // neither write the log nor read it.
  std::filesystem::path temp_folder() const override {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir && *tmpdir) return tmpdir;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/' && is_own_folder(runtime)) return runtime;
    return "/tmp";
  }

  bool is_regular_file(const std::filesystem::path& path) const override {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
  }

  bool is_directory(const std::filesystem::path& path) const override {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
  }
};

}  // namespace

// Never destroyed: the detached start-up thread may still use it while the
// process ends.
const System& this_system() {
  static const LinuxSystem* const system = new LinuxSystem;
  return *system;
}

Platform this_platform() { return Platform::linux; }

std::filesystem::path executable_name(const std::string& stem) { return stem; }

std::filesystem::path venv_interpreter(const std::filesystem::path& venv) {
  return venv / "bin" / "python";
}

}  // namespace talvane::os
