/*
 * Gives tests the Linux side of their platform calls: environment variables, a file that cannot be
 * executed, process checks through /proc, symbolic links and plain TCP sockets. A listening socket
 * goes through bind_to, listen_on, connection_waits and accept_connection in that order. The
 * caller owns both the listener and each accepted connection, and ends them with close_socket.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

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
  // A variable set to empty text still yields a value; only an unset one gives nullopt.
  if (!value) return std::nullopt;
  return NativeText(value);
}

void set_variable(const char* name, const std::optional<NativeText>& value) {
  // An empty optional removes the variable, so a result of variable() can be put back even when
  // nothing was set.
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
  // The literal is split because E is a hex digit and would otherwise be read as part of the \x7f
  // escape.
  std::ofstream(path) << "\x7f" "ELF";
  // This replaces the whole mode. With no execute bit at all, even root gets EACCES.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  return {path, EACCES};
}

const char* process_creation_call() { return "posix_spawn"; }

int missing_folder_code() { return ENOENT; }

std::optional<std::string> fixed_error_text(int code) { return std::string(std::strerror(code)); }

bool is_running(unsigned long id) {
  const std::string stat = fake_vorn::read_text("/proc/" + std::to_string(id) + "/stat");
  // The process name stands in parentheses and may itself hold spaces or ")", so the search runs
  // from the end: in "12 (a) b) S 1" the state is S.
  const auto name_end = stat.rfind(')');
  if (name_end == std::string::npos) return false;
  char state = 0;
  if (std::sscanf(stat.c_str() + name_end + 1, " %c", &state) != 1) return false;
  // A killed child stays in /proc as a zombie until its parent reaps it, yet it no longer runs.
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

TestSocket bind_to(const os::SocketAddress& address, std::uint16_t& bound_port) {
  // Close-on-exec keeps programs started by a test from inheriting the socket and holding its
  // port.
  const int fd = ::socket(address.family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd == -1) return -1;
  const int on = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Without this an IPv6 wildcard address could also claim the port for IPv4.
  if (address.family == AF_INET6) (void)::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(address.storage.data()),
             static_cast<socklen_t>(address.length)) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    ::close(fd);
    return -1;
  }
  // When port 0 was asked for, the kernel picks one, so the real number comes from getsockname, in
  // network byte order.
  bound_port = ntohs(address.family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                               : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
  return fd;
}

bool listen_on(TestSocket socket, int backlog) {
  return ::listen(static_cast<int>(socket), backlog) == 0;
}

bool connection_waits(TestSocket listener, std::chrono::milliseconds limit) {
  pollfd waiting{static_cast<int>(listener), POLLIN, 0};
  // A timeout (0) and an error (-1) both count as no connection.
  return ::poll(&waiting, 1, static_cast<int>(limit.count())) > 0;
}

TestSocket accept_connection(TestSocket listener) {
  // Accepted sockets do not take close-on-exec from the listener, so it is asked for again.
  const int connection = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
  if (connection == -1) return -1;
  const int on = 1;
  (void)::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return connection;
}

std::ptrdiff_t receive_some(TestSocket socket, char* buffer, std::size_t size) {
  // Returns 0 once the peer has finished sending, and -1 on an error.
  return ::recv(static_cast<int>(socket), buffer, size, 0);
}

void send_all(TestSocket socket, const std::string& bytes) {
  (void)::send(static_cast<int>(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void shutdown_sending(TestSocket socket) { (void)::shutdown(static_cast<int>(socket), SHUT_WR); }

void close_socket(TestSocket socket) { ::close(static_cast<int>(socket)); }

}  // namespace talvane::testing
