// The Windows build of the fake Vorn Main: the same knobs as
// fake_vorn_main.cpp (see the top of that file), with these differences.
//   - "argv" lines hold the arguments as the C runtime split the command
//     line, in UTF-8, so a test sees exactly what quoting delivered.
//   - "fd\t<n>\t<kind>" lines describe the three standard handles, n being 0,
//     1 and 2, kind one of "null" (a character device that is no console:
//     NUL), "console", "disk", "pipe", "none" (no handle) or "unknown".
//   - The grandchild is a second copy of this program;
//     FAKE_VORN_GRANDCHILD_GROUP=own starts it in a new process group,
//     FAKE_VORN_GRANDCHILD_GROUP=breakaway asks for it outside any job.
//   - With FAKE_VORN_GRANDCHILD_SERVES=1 the grandchild is told so through
//     its environment, runs the mode itself, and this process idles.
//   - The request log's clock is std::chrono::steady_clock of this runtime.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string_view>

#include "fake_common.h"

namespace {

constexpr const wchar_t* grandchild_marker = L"FAKE_VORN_IS_GRANDCHILD";

std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length,
                      nullptr, nullptr);
  return result;
}

std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length);
  return result;
}

std::filesystem::path own_path() {
  std::wstring buffer(32768, L'\0');
  buffer.resize(GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())));
  return buffer;
}

std::optional<std::wstring> environment(const wchar_t* name) {
  SetLastError(ERROR_SUCCESS);
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::wstring();
  }
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), size));
  return value;
}

SOCKET native(fake_vorn_main::Socket socket) { return static_cast<SOCKET>(socket); }

}  // namespace

namespace fake_vorn_main {

static_assert(sizeof(Socket) == sizeof(SOCKET));

std::optional<std::string> environment_value(const std::string& name) {
  if (auto value = environment(wide(name).c_str())) return utf8(*value);
  return std::nullopt;
}

fs::path path_of(const std::string& utf8_text) { return fs::path(wide(utf8_text)); }

void move_into_place(const fs::path& from, const fs::path& to) {
  MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING);
}

[[noreturn]] void live_until_killed() {
  for (;;) Sleep(INFINITE);
}

Socket listen_on_loopback(int port) {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  const SOCKET listener = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listener == INVALID_SOCKET ||
      bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 64) != 0) {
    std::fprintf(stderr, "fake_vorn_main: listen: error %d\n", WSAGetLastError());
    std::exit(98);
  }
  return static_cast<Socket>(listener);
}

Socket accept_connection(Socket listener) {
  return static_cast<Socket>(accept(native(listener), nullptr, nullptr));
}

void set_receive_limit(Socket connection, std::chrono::seconds limit) {
  const DWORD milliseconds = static_cast<DWORD>(std::chrono::milliseconds(limit).count());
  setsockopt(native(connection), SOL_SOCKET, SO_RCVTIMEO,
             reinterpret_cast<const char*>(&milliseconds), sizeof milliseconds);
}

std::ptrdiff_t receive_some(Socket connection, char* buffer, std::size_t size) {
  return recv(native(connection), buffer, static_cast<int>(size), 0);
}

std::ptrdiff_t send_some(Socket connection, const char* bytes, std::size_t size) {
  return send(native(connection), bytes, static_cast<int>(size), 0);
}

void close_after_sending(Socket connection) {
  shutdown(native(connection), SD_SEND);
  closesocket(native(connection));
}

}  // namespace fake_vorn_main

namespace {

using namespace fake_vorn_main;

std::string handle_kind(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return "none";
  switch (GetFileType(handle)) {
    case FILE_TYPE_CHAR: {
      DWORD mode = 0;
      return GetConsoleMode(handle, &mode) ? "console" : "null";
    }
    case FILE_TYPE_DISK: return "disk";
    case FILE_TYPE_PIPE: return "pipe";
    default: return "unknown";
  }
}

std::string standard_handles() {
  const DWORD kinds[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  std::string lines;
  for (int i = 0; i < 3; ++i) {
    lines += "fd\t" + std::to_string(i) + "\t" + handle_kind(GetStdHandle(kinds[i])) + "\n";
  }
  return lines;
}

std::vector<std::string> environment_entries() {
  std::vector<std::string> entries;
  wchar_t* block = GetEnvironmentStringsW();
  if (!block) return entries;
  for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1) {
    // Entries such as "=C:=C:\folder" are the shell's per-drive folders.
    if (entry[0] != L'=') entries.push_back(utf8(entry));
  }
  FreeEnvironmentStringsW(block);
  return entries;
}

void record_start(const fs::path& path, int argc, wchar_t** argv) {
  const std::string handles = standard_handles();
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(utf8(argv[i]));
  write_whole(path, start_record(GetCurrentProcessId(), handles, arguments, environment_entries()));
}

void start_grandchild(const fs::path& pid_file, DWORD group_flags, bool serves) {
  const std::wstring program = own_path().wstring();
  std::wstring line = L"\"" + program + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  SetEnvironmentVariableW(grandchild_marker, serves ? L"serve" : L"1");
  const BOOL started = CreateProcessW(
      program.c_str(), line.data(), nullptr, nullptr, FALSE,
      CREATE_NO_WINDOW | group_flags, nullptr, nullptr, &startup,
      &process);
  SetEnvironmentVariableW(grandchild_marker, nullptr);
  if (!started) {
    std::fprintf(stderr, "fake_vorn_main: grandchild: error %lu\n", GetLastError());
    std::exit(97);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  write_whole(pid_file, std::to_string(process.dwProcessId));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const auto marker = environment(grandchild_marker);
  const Settings settings(own_path().parent_path() / "fake_vorn_main.conf");
  if (marker && *marker == L"serve") return run_mode(settings, GetCurrentProcessId());
  if (marker) live_until_killed();
  if (auto record = settings.get("FAKE_VORN_RECORD")) record_start(path_of(*record), argc, argv);
  if (auto pid_file = settings.get("FAKE_VORN_GRANDCHILD")) {
    const std::string group = settings.get_or("FAKE_VORN_GRANDCHILD_GROUP", "");
    const bool serves = settings.get_or("FAKE_VORN_GRANDCHILD_SERVES", "") == "1";
    start_grandchild(path_of(*pid_file), group == "own"         ? CREATE_NEW_PROCESS_GROUP
                                         : group == "breakaway" ? CREATE_BREAKAWAY_FROM_JOB
                                                                : 0,
                     serves);
    if (serves) live_until_killed();
  }
  return run_mode(settings, GetCurrentProcessId());
}
