#pragma once

// What the tests of the OS layer need to know or do that differs per
// system, with one file per system behind it (platform_linux.cpp,
// platform_win32.cpp), chosen by CMake as the OS layer's backends are.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "os/socket.h"

namespace talvane::testing {

using NativeText = std::filesystem::path::string_type;

// A variable's value in the system's own form (bytes, UTF-16), or nothing.
std::optional<NativeText> variable(const char* name);
// Sets the variable, or removes it given nothing.
void set_variable(const char* name, const std::optional<NativeText>& value);

// Sets an environment variable of this process for the life of the object
// and puts the old state back afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<NativeText> value)
      : name_(name), old_(variable(name)) {
    set_variable(name, value);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  ~ScopedVariable() { set_variable(name_, old_); }

 private:
  const char* name_;
  std::optional<NativeText> old_;
};

// The variable that names the temporary folder first (TMPDIR, TMP).
const char* temp_folder_variable();

// What the fake Vorn Main records for a standard stream on the null device.
std::string null_device_record();

// A file in `folder` that the system refuses to start, and the code it
// refuses with.
struct NotAProgram {
  std::filesystem::path path;
  int code;
};
NotAProgram make_not_a_program(const std::filesystem::path& folder);

// The call that creates a process, which a failed start names
// ("posix_spawn", "CreateProcessW"), and the code it fails with when the
// working folder is missing (ENOENT, ERROR_DIRECTORY).
const char* process_creation_call();
int missing_folder_code();

// The system's own text for an error code where it is fixed (strerror);
// nothing where it depends on the system's version (FormatMessageW).
std::optional<std::string> fixed_error_text(int code);

// Whether the process with this id runs (an ended, unreaped child does not).
bool is_running(unsigned long id);
// Ends the process; for what a test left behind.
void end_process(unsigned long id);
// Whether stop_process_tree reaches the child's children here; Wine's
// taskkill has no /T.
bool stop_reaches_grandchildren();

// A symbolic link, and whether one was really made (Wine 8 reports success
// and makes none).
bool make_link(const std::filesystem::path& link, const std::filesystem::path& target,
               bool to_folder);

// Loopback sockets for the test servers, as the system's number or handle;
// -1 is none. Not inherited by child processes.
using TestSocket = std::intptr_t;
// Bound to `address` (IPv6 only, for an IPv6 one); the port it has goes to
// `bound_port`, so that port 0 lets the system choose.
TestSocket bind_to(const os::SocketAddress& address, std::uint16_t& bound_port);
bool listen_on(TestSocket socket, int backlog);
// Whether a connection waits to be accepted within `limit`.
bool connection_waits(TestSocket listener, std::chrono::milliseconds limit);
// A connection with Nagle's delay off, or -1.
TestSocket accept_connection(TestSocket listener);
// Bytes received; zero when the peer ended the stream, less on an error
// (a reset among them).
std::ptrdiff_t receive_some(TestSocket socket, char* buffer, std::size_t size);
// Failures are ignored: the peer may be gone.
void send_all(TestSocket socket, const std::string& bytes);
// Sends the end of the stream and keeps the receiving side open.
void shutdown_sending(TestSocket socket);
void close_socket(TestSocket socket);

}  // namespace talvane::testing
