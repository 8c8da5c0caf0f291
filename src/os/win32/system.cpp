#include "os/system.h"

#include <windows.h>

#include "os/win32/helpers.h"

namespace talvane::os {
namespace {

// The longest path the system hands out, in UTF-16 units.
constexpr DWORD longest_path = 32768;

std::optional<std::wstring> module_file_name() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
    if (length == 0) return std::nullopt;
    // A full buffer means the name was cut short.
    if (length < size) {
      buffer.resize(length);
      return buffer;
    }
    if (size >= longest_path) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(size) * 2);
  }
}

std::optional<std::wstring> environment_value(const char* name) {
  const auto wide_name = win32::widen(name);
  if (!wide_name) return std::nullopt;
  std::wstring buffer(256, L'\0');
  for (;;) {
    // A set but empty variable returns 0 too; only the error code tells it
    // from an unset one.
    SetLastError(ERROR_SUCCESS);
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD length = GetEnvironmentVariableW(wide_name->c_str(), buffer.data(), size);
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    if (length < size) {
      buffer.resize(length);
      return buffer;
    }
    // Too small: `length` is the size needed, terminator included. Another
    // thread may grow the value between calls, hence the loop.
    buffer.resize(length);
  }
}

using GetTempPathFunction = DWORD(WINAPI*)(DWORD, LPWSTR);

// GetTempPath2W gives processes running as SYSTEM a folder of their own;
// older systems lack it.
GetTempPathFunction temp_path_function() {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  FARPROC found = kernel ? GetProcAddress(kernel, "GetTempPath2W") : nullptr;
  if (!found) return &GetTempPathW;
  return reinterpret_cast<GetTempPathFunction>(reinterpret_cast<void (*)()>(found));
}

std::wstring temp_path() {
  static const GetTempPathFunction get_temp_path = temp_path_function();
  std::wstring buffer(MAX_PATH + 1, L'\0');
  const DWORD length = get_temp_path(static_cast<DWORD>(buffer.size()), buffer.data());
  if (length == 0 || length > buffer.size()) return {};
  buffer.resize(length);
  return buffer;
}

// Opening the path follows symbolic links and junctions to their target,
// which attribute queries on the path itself do not.
std::optional<DWORD> target_attributes(const std::filesystem::path& path) {
  HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information{};
  const bool disk_file =
      GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information);
  CloseHandle(file);
  if (!disk_file) return std::nullopt;
  return information.dwFileAttributes;
}

class WindowsSystem final : public System {
 public:
  std::optional<std::filesystem::path> executable_path() const override {
    auto name = module_file_name();
    if (!name) return std::nullopt;
    return std::filesystem::path(std::move(*name));
  }

  std::optional<std::string> environment_text(const char* name) const override {
    const auto value = environment_value(name);
    if (!value) return std::nullopt;
    return win32::narrow(*value);
  }

  std::optional<std::filesystem::path> environment_path(const char* name) const override {
    auto value = environment_value(name);
    if (!value) return std::nullopt;
    return std::filesystem::path(std::move(*value));
  }

  std::filesystem::path temp_folder() const override { return std::filesystem::path(temp_path()); }

  bool is_regular_file(const std::filesystem::path& path) const override {
    const auto attributes = target_attributes(path);
    return attributes && !(*attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  bool is_directory(const std::filesystem::path& path) const override {
    const auto attributes = target_attributes(path);
    return attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY);
  }
};

}  // namespace

// Never destroyed: the detached start-up thread may still use it while the
// process ends.
const System& this_system() {
  static const WindowsSystem* const system = new WindowsSystem;
  return *system;
}

Platform this_platform() { return Platform::windows; }

std::filesystem::path executable_name(const std::string& stem) { return stem + ".exe"; }

std::filesystem::path venv_interpreter(const std::filesystem::path& venv) {
  return venv / "Scripts" / "python.exe";
}

}  // namespace talvane::os
