// A stand-in for Vorn Main whose behaviour a test chooses. Each knob is read
// from the environment variable of its name, else from a line NAME=value in
// "fake_vorn_main.conf" in the folder of the running executable (so a copy
// placed as a packaged server or as .venv/bin/python carries its own
// settings). Command-line arguments are only recorded, never obeyed.
//
//   FAKE_VORN_RECORD=<file>      first of all, write what the process was
//                                given, one tab-separated item per line:
//                                "argv\t<text>" (argv[0] first), "cwd\t<path>",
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
//   FAKE_VORN_DELAY_MS=<n>       wait n ms before the mode below (default 0).
//   FAKE_VORN_MODE=<mode>        serve (default): HTTP on 127.0.0.1; GET
//                                  /api/health gets "HTTP/1.1 200 OK" and a
//                                  small JSON body, any other path a small
//                                  HTML page titled "Fake Vorn Main";
//                                exit: end at once with FAKE_VORN_EXIT_CODE
//                                  (default 0);
//                                idle: run, never listen, live until killed;
//                                mute: listen, accept, never read or reply;
//                                reply: answer every request with exactly
//                                  FAKE_VORN_REPLY, then close.
//   FAKE_VORN_PORT=<n>           the port on 127.0.0.1 (default 8765).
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
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

class Settings {
 public:
  Settings() {
    std::ifstream file(fs::read_symlink("/proc/self/exe").parent_path() / "fake_vorn_main.conf");
    std::string line;
    while (std::getline(file, line)) {
      const auto equals = line.find('=');
      if (equals != std::string::npos) from_file_[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }

  std::optional<std::string> get(const std::string& name) const {
    if (const char* value = std::getenv(name.c_str())) return std::string(value);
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

// Readers poll for the file: it must never be seen half written.
void write_whole(const fs::path& path, const std::string& content) {
  const fs::path part = path.string() + ".part";
  {
    std::ofstream out(part, std::ios::binary);
    out << content;
  }
  fs::rename(part, path);
}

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
  std::string content = open_descriptors();
  for (int i = 0; i < argc; ++i) content += std::string("argv\t") + argv[i] + "\n";
  content += "cwd\t" + fs::current_path().string() + "\n";
  for (char** variable = environ; *variable; ++variable) content += std::string("env\t") + *variable + "\n";
  write_whole(path, content);
}

[[noreturn]] void live_until_killed() {
  for (;;) pause();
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

int listen_on_loopback(int port) {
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

std::string read_request_head(int connection) {
  timeval limit{5, 0};
  setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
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
  std::ofstream(*log, std::ios::app) << micros.count() << ' ' << request_line << '\n';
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

void send_all(int connection, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t put = send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (put <= 0) return;
    sent += static_cast<std::size_t>(put);
  }
}

[[noreturn]] void run_server(const Settings& settings, const std::string& mode) {
  const int listener = listen_on_loopback(settings.number("FAKE_VORN_PORT", 8765));
  const std::string fixed_reply = unescape(settings.get_or("FAKE_VORN_REPLY", ""));
  std::vector<int> held;
  for (;;) {
    const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    if (mode == "mute") {
      held.push_back(connection);
      continue;
    }
    const std::string head = read_request_head(connection);
    const std::string request_line = head.substr(0, head.find("\r\n"));
    log_request(settings, request_line);
    send_all(connection, mode == "reply" ? fixed_reply : served_reply(request_line));
    shutdown(connection, SHUT_WR);
    close(connection);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Settings settings;
  if (auto record = settings.get("FAKE_VORN_RECORD")) record_start(*record, argc, argv);
  if (auto pid_file = settings.get("FAKE_VORN_GRANDCHILD")) {
    start_grandchild(*pid_file, settings.get_or("FAKE_VORN_GRANDCHILD_FORM", "same-group"));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(settings.number("FAKE_VORN_DELAY_MS", 0)));

  const std::string mode = settings.get_or("FAKE_VORN_MODE", "serve");
  if (mode == "exit") return settings.number("FAKE_VORN_EXIT_CODE", 0);
  if (mode == "idle") live_until_killed();
  run_server(settings, mode);
}
