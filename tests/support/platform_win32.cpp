#include <windows.h>

#include <fstream>
#include <vector>

#include "platform.h"

namespace talvane::testing {

namespace fs = std::filesystem;

std::optional<NativeText> variable(const char* name) {
  const std::wstring wide_name(name, name + std::char_traits<char>::length(name));
  const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(wide_name.c_str(), value.data(), size));
  return value;
}

void set_variable(const char* name, const std::optional<NativeText>& value) {
  const std::wstring wide_name(name, name + std::char_traits<char>::length(name));
  SetEnvironmentVariableW(wide_name.c_str(), value ? value->c_str() : nullptr);
}

const char* temp_folder_variable() { return "TMP"; }

std::string null_device_record() { return "null"; }

NotAProgram make_not_a_program(const fs::path& folder) {
  const fs::path path = folder / "not a program.exe";
  std::ofstream(path) << "echo this is no executable\r\n";
  return {path, ERROR_BAD_EXE_FORMAT};
}

std::optional<std::string> fixed_error_text(int) { return std::nullopt; }

bool is_running(unsigned long id) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
  if (!process) return false;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

void end_process(unsigned long id) {
  HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(id));
  if (!process) return;
  TerminateProcess(process, 1);
  CloseHandle(process);
}

bool stop_reaches_grandchildren() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return !(ntdll && GetProcAddress(ntdll, "wine_get_version"));
}

bool make_link(const fs::path& link, const fs::path& target, bool to_folder) {
  const DWORD flags = (to_folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) |
                      SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) return false;
  const DWORD attributes = GetFileAttributesW(link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace talvane::testing
