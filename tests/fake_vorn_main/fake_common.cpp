#include "fake_common.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace fake_vorn_main {
namespace {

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

std::string read_request_head(Socket connection) {
  set_receive_limit(connection, std::chrono::seconds(5));
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    const std::ptrdiff_t got = receive_some(connection, buffer, sizeof buffer);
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

std::string served_reply(const std::string& request_line, const std::optional<std::string>& page) {
  const auto path_start = request_line.find(' ') + 1;
  const auto path = request_line.substr(path_start, request_line.find(' ', path_start) - path_start);
  if (path == "/api/health") return http_reply("application/json", "{\"status\":\"ok\"}");
  return http_reply("text/html; charset=utf-8",
                    page.value_or("<!doctype html><html><head><title>Fake Vorn Main</title></head>"
                                  "<body><h1>Fake Vorn Main</h1></body></html>"));
}

std::optional<std::string> page_of(const Settings& settings) {
  const auto file = settings.get("FAKE_VORN_PAGE");
  if (!file) return std::nullopt;
  std::ifstream in(path_of(*file), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void send_all(Socket connection, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const std::ptrdiff_t put = send_some(connection, bytes.data() + sent, bytes.size() - sent);
    if (put <= 0) return;
    sent += static_cast<std::size_t>(put);
  }
}

[[noreturn]] void run_server(const Settings& settings, const std::string& mode) {
  // No default: a test that forgot its port must not take, or fail on,
  // the port of a real Vorn Main on this machine.
  if (!settings.get("FAKE_VORN_PORT")) {
    std::fprintf(stderr, "fake_vorn_main: FAKE_VORN_PORT is not set\n");
    std::exit(2);
  }
  const Socket listener = listen_on_loopback(settings.number("FAKE_VORN_PORT", 0));
  const std::string fixed_reply = unescape(settings.get_or("FAKE_VORN_REPLY", ""));
  const std::optional<std::string> page = page_of(settings);
  std::vector<Socket> held;
  for (;;) {
    const Socket connection = accept_connection(listener);
    if (connection == -1) continue;
    if (mode == "mute") {
      held.push_back(connection);
      continue;
    }
    const std::string head = read_request_head(connection);
    const std::string request_line = head.substr(0, head.find("\r\n"));
    log_request(settings, request_line);
    send_all(connection, mode == "reply" ? fixed_reply : served_reply(request_line, page));
    close_after_sending(connection);
  }
}

}  // namespace

Settings::Settings(const fs::path& conf_file) {
  std::ifstream file(conf_file);
  std::string line;
  while (std::getline(file, line)) {
    // Lines keep their CR where a file with Windows line ends is read as bytes.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto equals = line.find('=');
    if (equals != std::string::npos) from_file_[line.substr(0, equals)] = line.substr(equals + 1);
  }
}

std::optional<std::string> Settings::get(const std::string& name) const {
  if (auto value = environment_value(name)) return value;
  if (auto it = from_file_.find(name); it != from_file_.end()) return it->second;
  return std::nullopt;
}

std::string Settings::get_or(const std::string& name, const std::string& fallback) const {
  return get(name).value_or(fallback);
}

int Settings::number(const std::string& name, int fallback) const {
  auto value = get(name);
  return value ? std::atoi(value->c_str()) : fallback;
}

// Readers poll for the file: it must never be seen half written.
void write_whole(const fs::path& path, const std::string& content) {
  fs::path part = path;
  part += ".part";
  {
    std::ofstream out(part, std::ios::binary);
    out << content;
  }
  move_into_place(part, path);
}

std::string start_record(unsigned long pid, const std::string& descriptor_lines,
                         const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment) {
  std::string content = "pid\t" + std::to_string(pid) + "\n" + descriptor_lines;
  for (const auto& argument : arguments) content += "argv\t" + argument + "\n";
  const auto folder = fs::current_path().u8string();
  content += "cwd\t" + std::string(folder.begin(), folder.end()) + "\n";
  for (const auto& entry : environment) content += "env\t" + entry + "\n";
  return content;
}

// Ends the process with `code` once `file` holds `pid`.
void stop_when_named(const fs::path& file, unsigned long pid, int code) {
  std::thread([file, pid, code] {
    const std::string wanted = std::to_string(pid);
    for (;;) {
      std::ifstream in(file);
      std::string named;
      if (in >> named && named == wanted) {
        std::fflush(nullptr);
        std::_Exit(code);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }).detach();
}

int run_mode(const Settings& settings, unsigned long pid) {
  if (const auto said = settings.get("FAKE_VORN_SAY")) {
    std::fprintf(stdout, "%s on stdout\n", said->c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "%s on stderr\n", said->c_str());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(settings.number("FAKE_VORN_DELAY_MS", 0)));
  const std::string mode = settings.get_or("FAKE_VORN_MODE", "serve");
  if (mode == "exit") return settings.number("FAKE_VORN_EXIT_CODE", 0);
  if (mode == "idle") live_until_killed();
  if (const auto stop_file = settings.get("FAKE_VORN_STOP_FILE"))
    stop_when_named(path_of(*stop_file), pid, settings.number("FAKE_VORN_EXIT_CODE", 0));
  run_server(settings, mode);
}

}  // namespace fake_vorn_main
