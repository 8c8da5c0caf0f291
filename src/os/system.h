#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace talvane::os {

// What reading the server address and locating Vorn Main need from the
// system. The real one is this_system(); tests hand in their own to place the
// executable and the environment where a test folder layout needs them.
class System {
 public:
  virtual ~System() = default;

  // Full path of the running executable (/proc/self/exe, GetModuleFileNameW),
  // or nothing when the system cannot give it.
  virtual std::optional<std::filesystem::path> executable_path() const = 0;

  // The variable's value as UTF-8 when it is set and valid Unicode (valid
  // UTF-8 on Linux, valid UTF-16 on Windows); nothing when unset or invalid.
  virtual std::optional<std::string> environment_text(const char* name) const = 0;

  // The variable's value as a path whenever it is set, whatever its encoding.
  virtual std::optional<std::filesystem::path> environment_path(const char* name) const = 0;

  // The user's temporary folder: TMPDIR if set and non-empty, else
  // XDG_RUNTIME_DIR if absolute and a folder of this user's own, else /tmp
  // (Linux); GetTempPath2W or GetTempPathW (Windows).
  virtual std::filesystem::path temp_folder() const = 0;

  // Both tests follow links.
  virtual bool is_regular_file(const std::filesystem::path& path) const = 0;
  virtual bool is_directory(const std::filesystem::path& path) const = 0;
};

const System& this_system();

enum class Platform { linux, windows };

// The system this build is for.
Platform this_platform();

// `stem` as the file name of an executable on this system ("vorn-main",
// "vorn-main.exe").
std::filesystem::path executable_name(const std::string& stem);

// The interpreter of the Python virtual environment in `venv`
// (venv/bin/python, venv\Scripts\python.exe).
std::filesystem::path venv_interpreter(const std::filesystem::path& venv);

// A path as UTF-8 text, for messages and for arguments handed to a child.
std::string path_text(const std::filesystem::path& path);

}  // namespace talvane::os
