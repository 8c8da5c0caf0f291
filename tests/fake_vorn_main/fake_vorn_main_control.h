#pragma once

// What a test needs to put the fake Vorn Main in place and read what it
// recorded. The knobs are described at the top of fake_vorn_main.cpp.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fake_vorn {

inline std::filesystem::path program() { return FAKE_VORN_MAIN_PATH; }

// A copy of the fake at `destination` (folders made, executable), with
// `settings` in the configuration file beside it.
inline void place(const std::filesystem::path& destination,
                  const std::map<std::string, std::string>& settings) {
  namespace fs = std::filesystem;
  fs::create_directories(destination.parent_path());
  fs::copy_file(program(), destination, fs::copy_options::overwrite_existing);
  fs::permissions(destination, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
  std::ofstream conf(destination.parent_path() / "fake_vorn_main.conf");
  for (const auto& [name, value] : settings) conf << name << '=' << value << '\n';
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Record {
  unsigned long pid = 0;
  std::vector<std::string> argv;
  std::string working_folder;
  std::map<int, std::string> descriptors;  // number -> what it is open on
  std::map<std::string, std::string> environment;
};

// The file's text once it is there and can be read. Under a loaded Wine a
// file just moved into place was seen to read as empty for a moment.
inline std::optional<std::string> wait_for_text(const std::filesystem::path& path,
                                                std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (std::filesystem::exists(path)) {
      std::string text = read_text(path);
      if (!text.empty()) return text;
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// What the fake wrote to FAKE_VORN_RECORD, once the file is there.
inline std::optional<Record> read_record(const std::filesystem::path& path) {
  const auto text = wait_for_text(path);
  if (!text) return std::nullopt;
  Record record;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    const auto tab = line.find('\t');
    const std::string kind = line.substr(0, tab);
    const std::string rest = line.substr(tab + 1);
    if (kind == "pid") {
      record.pid = std::stoul(rest);
    } else if (kind == "argv") {
      record.argv.push_back(rest);
    } else if (kind == "cwd") {
      record.working_folder = rest;
    } else if (kind == "fd") {
      const auto second_tab = rest.find('\t');
      record.descriptors[std::stoi(rest.substr(0, second_tab))] = rest.substr(second_tab + 1);
    } else if (kind == "env") {
      const auto equals = rest.find('=');
      record.environment[rest.substr(0, equals)] = rest.substr(equals + 1);
    }
  }
  return record;
}

}  // namespace fake_vorn
