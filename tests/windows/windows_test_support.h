#pragma once

// Helpers of the Windows tests: scratch folders and text in the system's
// UTF-16.

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>

namespace talvane::testing {

inline std::wstring wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), length);
  return text;
}

// A new folder in the system's temporary folder, with a space and a
// non-ASCII letter in its name, removed with everything in it at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    static std::atomic<int> made{0};
    path_ = std::filesystem::temp_directory_path() /
            (L"talvane w\u00e9n " + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(made++));
    std::filesystem::create_directories(path_);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets an environment variable of this process for the life of the object.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size > 0) {
      previous_.resize(size);
      previous_.resize(GetEnvironmentVariableW(name, previous_.data(), size));
      had_value_ = true;
    }
    SetEnvironmentVariableW(name, value);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  ~ScopedVariable() { SetEnvironmentVariableW(name_.c_str(), had_value_ ? previous_.c_str() : nullptr); }

 private:
  std::wstring name_;
  std::wstring previous_;
  bool had_value_ = false;
};

}  // namespace talvane::testing
