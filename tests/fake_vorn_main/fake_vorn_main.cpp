// A stand-in for Vorn Main whose behaviour a test chooses. Each knob is read
// from the environment variable of its name, else from a line NAME=value in
// "fake_vorn_main.conf" in the folder of the running executable (so a copy
// placed as a packaged server or as .venv/bin/python carries its own
// settings). Command-line arguments are only recorded, never obeyed.
//
//   FAKE_VORN_RECORD=<file>      first of all, write what the process was
//                                given, one tab-separated item per line:
//                                "pid\t<n>", "argv\t<text>" (argv[0] first), "cwd\t<path>",
//                                "fd\t<n>\t<target>" per open descriptor,
//                                "env\t<NAME=value>"; the file appears whole
//                                (written aside, then renamed).
//   FAKE_VORN_GRANDCHILD=<file>  start a grandchild that lives until killed
//                                and write its pid to <file> (whole, as above).
//   FAKE_VORN_GRANDCHILD_FORM=<form>
//                                same-group (default): a plain child;
//                                own-group: it leaves for a process group of
//                                  its own before its pid is written;
//                                orphan: it is started through a process
//                                  that ends at once, so it stays in this
//                                  process group but no parent link leads
//                                  to it from here.
//   FAKE_VORN_GRANDCHILD_SERVES=1
//                                the grandchild (a plain child) runs the mode
//                                below in this process's place, and this
//                                process lives until killed: a launcher whose
//                                own child holds the port.
//   FAKE_VORN_SAY=<text>         write "<text> on stdout" to the standard
//                                output and "<text> on stderr" to the
//                                standard error, each with a newline.
//   FAKE_VORN_DELAY_MS=<n>       wait n ms before the mode below (default 0).
//   FAKE_VORN_MODE=<mode>        serve (default): HTTP on 127.0.0.1; GET
//                                  /api/health gets "HTTP/1.1 200 OK" and a
//                                  small JSON body, any other path a small
//                                  HTML page titled "Fake Vorn Main", or
//                                  the file FAKE_VORN_PAGE names (read once,
//                                  when the server starts);
//                                exit: end at once with FAKE_VORN_EXIT_CODE
//                                  (default 0);
//                                idle: run, never listen, live until killed;
//                                mute: listen, accept, never read or reply;
//                                reply: answer every request with exactly
//                                  FAKE_VORN_REPLY, then close.
//   FAKE_VORN_STOP_FILE=<file>   in serve mode, end with FAKE_VORN_EXIT_CODE
//                                as soon as <file> holds this process's pid
//                                (so that a test can end one copy of many).
//   FAKE_VORN_PORT=<n>           the port on 127.0.0.1; without it the
//                                  modes that listen end with code 2.
//   FAKE_VORN_REPLY=<bytes>      for reply mode; \r \n \t \\ and \xHH escapes.
//   FAKE_VORN_REQUEST_LOG=<file> append "<µs> <request line>" per request
//                                read (serve, reply), where <µs> is the
//                                monotonic clock (CLOCK_MONOTONIC, which
//                                std::chrono::steady_clock reads here) in
//                                microseconds, so another process can tell
//                                when a request arrived.
//
// A port already in use ends the process with code 98.

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "fake_common.h"

extern char** environ;

namespace fake_vorn_main {

std::optional<std::string> environment_value(const std::string& name) {
  if (const char* value = std::getenv(name.c_str())) return std::string(value);
  return std::nullopt;
}

fs::path path_of(const std::string& utf8_text) { return utf8_text; }

void move_into_place(const fs::path& from, const fs::path& to) { fs::rename(from, to); }

[[noreturn]] void live_until_killed() {
  for (;;) pause();
}

Socket listen_on_loopback(int port) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 64) != 0) {
    std::perror("fake_vorn_main: listen");
    std::exit(98);
  }
  return listener;
}

Socket accept_connection(Socket listener) {
  return accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
}

void set_receive_limit(Socket connection, std::chrono::seconds limit) {
  const timeval value{static_cast<time_t>(limit.count()), 0};
  setsockopt(static_cast<int>(connection), SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
}

std::ptrdiff_t receive_some(Socket connection, char* buffer, std::size_t size) {
  return recv(static_cast<int>(connection), buffer, size, 0);
}

std::ptrdiff_t send_some(Socket connection, const char* bytes, std::size_t size) {
  return send(static_cast<int>(connection), bytes, size, MSG_NOSIGNAL);
}

void close_after_sending(Socket connection) {
  shutdown(static_cast<int>(connection), SHUT_WR);
  close(static_cast<int>(connection));
}

}  // namespace fake_vorn_main

namespace {

using namespace fake_vorn_main;

std::string open_descriptors() {
  std::string lines;
  DIR* folder = opendir("/proc/self/fd");
  if (!folder) return lines;
  const int own = dirfd(folder);
  while (const dirent* entry = readdir(folder)) {
    if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
    std::error_code error;
    const auto target = fs::read_symlink(fs::path("/proc/self/fd") / entry->d_name, error);
    lines += std::string("fd\t") + entry->d_name + "\t" + target.string() + "\n";
  }
  closedir(folder);
  return lines;
}

void record_start(const fs::path& path, int argc, char** argv) {
  const std::string descriptors = open_descriptors();
  const std::vector<std::string> arguments(argv, argv + argc);
  std::vector<std::string> environment;
  for (char** variable = environ; *variable; ++variable) environment.emplace_back(*variable);
  write_whole(path, start_record(static_cast<unsigned long>(getpid()), descriptors, arguments,
                                 environment));
}

void start_grandchild(const fs::path& pid_file, const std::string& form) {
  if (form == "orphan") {
    const pid_t intermediate = fork();
    if (intermediate == 0) {
      const pid_t orphan = fork();
      if (orphan == 0) live_until_killed();
      write_whole(pid_file, std::to_string(orphan));
      _exit(0);
    }
    waitpid(intermediate, nullptr, 0);
    return;
  }
  const bool own_group = form == "own-group";
  const pid_t pid = fork();
  if (pid == 0) {
    if (own_group) setpgid(0, 0);
    live_until_killed();
  }
  // Set from both sides so the group has changed before the pid is seen.
  if (own_group) setpgid(pid, pid);
  write_whole(pid_file, std::to_string(pid));
}

}  // namespace

int main(int argc, char** argv) {
  const Settings settings(fs::read_symlink("/proc/self/exe").parent_path() / "fake_vorn_main.conf");
  if (auto record = settings.get("FAKE_VORN_RECORD")) record_start(path_of(*record), argc, argv);
  if (auto pid_file = settings.get("FAKE_VORN_GRANDCHILD")) {
    if (settings.get_or("FAKE_VORN_GRANDCHILD_SERVES", "") == "1") {
      const pid_t server = fork();
      if (server == 0) return run_mode(settings, static_cast<unsigned long>(getpid()));
      write_whole(path_of(*pid_file), std::to_string(server));
      live_until_killed();
    }
    start_grandchild(path_of(*pid_file), settings.get_or("FAKE_VORN_GRANDCHILD_FORM", "same-group"));
  }
  return run_mode(settings, static_cast<unsigned long>(getpid()));
}
