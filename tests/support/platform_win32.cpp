/*
 * Gives tests the Windows side of their platform calls, on Win32 and Winsock. Names come in as
 * char text and are widened for the wide-character functions, and processes are reached through
 * handles opened from their id and closed before returning. bind_to starts Winsock, so it comes
 * before the other socket calls, which turn a TestSocket back into a SOCKET through handle_of.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which must come first.
#include <windows.h>

#include <fstream>
#include <vector>

#include "platform.h"

namespace talvane::testing {

namespace fs = std::filesystem;

std::optional<NativeText> variable(const char* name) {
  // Widens char by char without decoding, which suits ASCII names only.
  const std::wstring wide_name(name, name + std::char_traits<char>::length(name));
  // With no buffer the call returns the size including the terminating null, and the second call
  // returns the length without it. For "abc" that is 4, then 3, so the resize drops the extra
  // null. A variable set to empty text gives 1, which keeps it apart from an unset one.
  const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(wide_name.c_str(), value.data(), size));
  return value;
}

void set_variable(const char* name, const std::optional<NativeText>& value) {
  const std::wstring wide_name(name, name + std::char_traits<char>::length(name));
  // A null value deletes the variable.
  SetEnvironmentVariableW(wide_name.c_str(), value ? value->c_str() : nullptr);
}

const char* temp_folder_variable() { return "TMP"; }

std::string null_device_record() { return "null"; }

NotAProgram make_not_a_program(const fs::path& folder) {
  const fs::path path = folder / "not a program.exe";
  // Plain text has no executable header, so starting it fails with ERROR_BAD_EXE_FORMAT in spite
  // of its .exe name.
  std::ofstream(path) << "echo this is no executable\r\n";
  return {path, ERROR_BAD_EXE_FORMAT};
}

const char* process_creation_call() { return "CreateProcessW"; }

int missing_folder_code() { return ERROR_DIRECTORY; }

// Windows words its messages in the system's language, so no text holds everywhere.
std::optional<std::string> fixed_error_text(int) { return std::nullopt; }

bool is_running(unsigned long id) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
  if (!process) return false;
  // A process object outlives its process while a handle to it is open, so opening it proves
  // nothing. The handle is signalled when the process ends; a wait of zero only looks, and a
  // timeout means it still runs.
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
  // Wine's ntdll exports wine_get_version and that of Windows does not, so the answer is false
  // under Wine only.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return !(ntdll && GetProcAddress(ntdll, "wine_get_version"));
}

bool make_link(const fs::path& link, const fs::path& target, bool to_folder) {
  // The unprivileged flag lets an ordinary account create links when developer mode is on.
  const DWORD flags = (to_folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) |
                      SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) return false;
  // These are the attributes of the link itself, not of its target, so the result is true only if
  // a reparse point really exists.
  const DWORD attributes = GetFileAttributesW(link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

namespace {

void start_winsock() {
  // The static's initializer runs once, even with several threads calling, and later calls cost
  // nothing. Winsock then stays started until the process ends.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

SOCKET handle_of(TestSocket socket) { return static_cast<SOCKET>(socket); }

}  // namespace

TestSocket bind_to(const os::SocketAddress& address, std::uint16_t& bound_port) {
  start_winsock();
  // Child processes do not inherit this handle, so they cannot keep the port open after the test
  // closes it.
  const SOCKET socket = WSASocketW(address.family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                   WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) return -1;
  const DWORD on = 1;
  if (address.family == AF_INET6)
    (void)setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&on),
                     sizeof on);
  // Large enough for either address family; the family then decides which port field is read.
  sockaddr_storage bound{};
  int length = sizeof bound;
  if (bind(socket, reinterpret_cast<const sockaddr*>(address.storage.data()),
           static_cast<int>(address.length)) != 0 ||
      getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    closesocket(socket);
    return -1;
  }
  bound_port = ntohs(address.family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                               : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
  return static_cast<TestSocket>(socket);
}

bool listen_on(TestSocket socket, int backlog) {
  return listen(handle_of(socket), backlog) == 0;
}

bool connection_waits(TestSocket listener, std::chrono::milliseconds limit) {
  // On a listening socket, readable means that a connection is waiting to be accepted.
  WSAPOLLFD waiting{handle_of(listener), POLLRDNORM, 0};
  return WSAPoll(&waiting, 1, static_cast<INT>(limit.count())) > 0;
}

TestSocket accept_connection(TestSocket listener) {
  const SOCKET connection = accept(handle_of(listener), nullptr, nullptr);
  if (connection == INVALID_SOCKET) return -1;
  // Sends small writes at once instead of holding them back to be joined with later ones.
  const DWORD on = 1;
  (void)setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                   sizeof on);
  return static_cast<TestSocket>(connection);
}

std::ptrdiff_t receive_some(TestSocket socket, char* buffer, std::size_t size) {
  return recv(handle_of(socket), buffer, static_cast<int>(size), 0);
}

void send_all(TestSocket socket, const std::string& bytes) {
  (void)send(handle_of(socket), bytes.data(), static_cast<int>(bytes.size()), 0);
}

// The peer reads the end of the stream, while this side can still receive its answer.
void shutdown_sending(TestSocket socket) { (void)shutdown(handle_of(socket), SD_SEND); }

void close_socket(TestSocket socket) { closesocket(handle_of(socket)); }

}  // namespace talvane::testing
