#pragma once

// The fake Vorn Main as it behaves on every system (its knobs are described
// at the top of fake_vorn_main.cpp). Each system's file supplies the calls
// declared first, its own record of descriptors and environment, its own
// grandchild and main().

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fake_vorn_main {

namespace fs = std::filesystem;

// --- Supplied by each system's file.

std::optional<std::string> environment_value(const std::string& name);
// A path named in a knob, whose text is UTF-8.
fs::path path_of(const std::string& utf8_text);
// Replaces `to` if it is there.
void move_into_place(const fs::path& from, const fs::path& to);
[[noreturn]] void live_until_killed();

// A socket, as the number or handle the system gives it; -1 is none.
using Socket = std::intptr_t;
// Ends the process with code 98 where the port cannot be had.
Socket listen_on_loopback(int port);
Socket accept_connection(Socket listener);
void set_receive_limit(Socket connection, std::chrono::seconds limit);
// Bytes received or sent, or zero or less on an error or a closed peer.
std::ptrdiff_t receive_some(Socket connection, char* buffer, std::size_t size);
std::ptrdiff_t send_some(Socket connection, const char* bytes, std::size_t size);
// The peer sees the end of the reply, then the socket is gone.
void close_after_sending(Socket connection);

// --- The same everywhere.

class Settings {
 public:
  explicit Settings(const fs::path& conf_file);

  std::optional<std::string> get(const std::string& name) const;
  std::string get_or(const std::string& name, const std::string& fallback) const;
  int number(const std::string& name, int fallback) const;

 private:
  std::map<std::string, std::string> from_file_;
};

void write_whole(const fs::path& path, const std::string& content);

// What FAKE_VORN_RECORD receives, given the process id, this system's "fd"
// lines, the arguments and the environment entries (NAME=value), all in UTF-8.
std::string start_record(unsigned long pid, const std::string& descriptor_lines,
                         const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment);

// After FAKE_VORN_DELAY_MS, whatever FAKE_VORN_MODE asks; returns only in
// exit mode, with the code to end with. `pid` is this process's.
int run_mode(const Settings& settings, unsigned long pid);

}  // namespace fake_vorn_main
