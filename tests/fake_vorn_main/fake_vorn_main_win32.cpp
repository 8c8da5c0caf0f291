// The Windows build of the fake Vorn Main: the same knobs as
// fake_vorn_main.cpp (see the top of that file), with these differences.
//   - "argv" lines hold the arguments as the C runtime split the command
//     line, in UTF-8, so a test sees exactly what quoting delivered.
//   - "fd\t<n>\t<kind>" lines describe the three standard handles, n being 0,
//     1 and 2, kind one of "null" (a character device that is no console:
//     NUL), "console", "disk", "pipe", "none" (no handle) or "unknown".
//   - The grandchild is a second copy of this program;
//     FAKE_VORN_GRANDCHILD_GROUP=own starts it in a new process group.
//   - The request log's clock is std::chrono::steady_clock of this runtime.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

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

fs::path own_path() {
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

class Settings {
 public:
  Settings() {
    std::ifstream file(own_path().parent_path() / "fake_vorn_main.conf");
    std::string line;
    while (std::getline(file, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const auto equals = line.find('=');
      if (equals != std::string::npos) from_file_[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }

  std::optional<std::string> get(const std::string& name) const {
    if (auto value = environment(wide(name).c_str())) return utf8(*value);
    if (auto it = from_file_.find(name); it != from_file_.end()) return it->second;
    return std::nullopt;
  }

  std::string get_or(const std::string& name, const std::string& fallback) const {
    return get(name).value_or(fallback);
  }

  int number(const std::string& name, int fallback) const {
    auto value = get(name);
    return value ? std::atoi(value->c_str()) : fallback;
  }

 private:
  std::map<std::string, std::string> from_file_;
};

fs::path path_of(const std::string& utf8_text) { return fs::path(wide(utf8_text)); }

// Readers poll for the file: it must never be seen half written.
void write_whole(const fs::path& path, const std::string& content) {
  const fs::path part = path.wstring() + L".part";
  {
    std::ofstream out(part, std::ios::binary);
    out << content;
  }
  MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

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

std::string environment_lines() {
  std::string lines;
  wchar_t* block = GetEnvironmentStringsW();
  if (!block) return lines;
  for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1) {
    // Entries such as "=C:=C:\folder" are the shell's per-drive folders.
    if (entry[0] != L'=') lines += "env\t" + utf8(entry) + "\n";
  }
  FreeEnvironmentStringsW(block);
  return lines;
}

void record_start(const fs::path& path, int argc, wchar_t** argv) {
  std::string content = standard_handles();
  for (int i = 0; i < argc; ++i) content += "argv\t" + utf8(argv[i]) + "\n";
  const auto folder = fs::current_path().u8string();
  content += "cwd\t" + std::string(folder.begin(), folder.end()) + "\n";
  content += environment_lines();
  write_whole(path, content);
}

void start_grandchild(const fs::path& pid_file, bool own_group) {
  const std::wstring program = own_path().wstring();
  std::wstring line = L"\"" + program + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  SetEnvironmentVariableW(grandchild_marker, L"1");
  const BOOL started = CreateProcessW(
      program.c_str(), line.data(), nullptr, nullptr, FALSE,
      CREATE_NO_WINDOW | (own_group ? CREATE_NEW_PROCESS_GROUP : 0), nullptr, nullptr, &startup,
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

std::string unescape(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      bytes += text[i];
      continue;
    }
    const char kind = text[++i];
    if (kind == 'r') bytes += '\r';
    else if (kind == 'n') bytes += '\n';
    else if (kind == 't') bytes += '\t';
    else if (kind == 'x' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
             std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      bytes += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else bytes += kind;
  }
  return bytes;
}

[[noreturn]] void idle() {
  for (;;) Sleep(INFINITE);
}

SOCKET listen_on_loopback(int port) {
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
  return listener;
}

std::string read_request_head(SOCKET connection) {
  const DWORD limit = 5000;
  setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    const int got = recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  return head;
}

void log_request(const Settings& settings, const std::string& request_line) {
  const auto log = settings.get("FAKE_VORN_REQUEST_LOG");
  if (!log) return;
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  std::ofstream(path_of(*log), std::ios::app) << micros.count() << ' ' << request_line << '\n';
}

std::string http_reply(const std::string& content_type, const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + content_type +
         "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

std::string served_reply(const std::string& request_line) {
  const auto path_start = request_line.find(' ') + 1;
  const auto path = request_line.substr(path_start, request_line.find(' ', path_start) - path_start);
  if (path == "/api/health") return http_reply("application/json", "{\"status\":\"ok\"}");
  return http_reply("text/html; charset=utf-8",
                    "<!doctype html><html><head><title>Fake Vorn Main</title></head>"
                    "<body><h1>Fake Vorn Main</h1></body></html>");
}

void send_all(SOCKET connection, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const int put = send(connection, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
    if (put <= 0) return;
    sent += static_cast<std::size_t>(put);
  }
}

[[noreturn]] void run_server(const Settings& settings, const std::string& mode) {
  const SOCKET listener = listen_on_loopback(settings.number("FAKE_VORN_PORT", 8765));
  const std::string fixed_reply = unescape(settings.get_or("FAKE_VORN_REPLY", ""));
  std::vector<SOCKET> held;
  for (;;) {
    const SOCKET connection = accept(listener, nullptr, nullptr);
    if (connection == INVALID_SOCKET) continue;
    if (mode == "mute") {
      held.push_back(connection);
      continue;
    }
    const std::string head = read_request_head(connection);
    const std::string request_line = head.substr(0, head.find("\r\n"));
    log_request(settings, request_line);
    send_all(connection, mode == "reply" ? fixed_reply : served_reply(request_line));
    shutdown(connection, SD_SEND);
    closesocket(connection);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (environment(grandchild_marker)) idle();
  const Settings settings;
  if (auto record = settings.get("FAKE_VORN_RECORD")) record_start(path_of(*record), argc, argv);
  if (auto pid_file = settings.get("FAKE_VORN_GRANDCHILD")) {
    start_grandchild(path_of(*pid_file), settings.get_or("FAKE_VORN_GRANDCHILD_GROUP", "") == "own");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(settings.number("FAKE_VORN_DELAY_MS", 0)));

  const std::string mode = settings.get_or("FAKE_VORN_MODE", "serve");
  if (mode == "exit") return settings.number("FAKE_VORN_EXIT_CODE", 0);
  if (mode == "idle") idle();
  run_server(settings, mode);
}
