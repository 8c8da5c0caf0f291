#include "shell/download_name.h"

#include <gtest/gtest.h>

#include <string>

namespace talvane::shell {
namespace {

struct NameCase {
  const char* suggested;
  const char* name;
};

TEST(DownloadName, IsOnePlainFileName) {
  // What follows the last slash or backslash is kept, without control characters. If that leaves
  // nothing, "." or "..", the name is "download".
  const NameCase cases[] = {
      {"report.txt", "report.txt"},
      {"../../.bashrc", ".bashrc"},
      {"/etc/passwd", "passwd"},
      {"a\\b\\c.exe", "c.exe"},
      {"line\nbreak\x7f.txt", "linebreak.txt"},
      {"..", "download"},
      {".", "download"},
      {"dir/", "download"},
      {"", "download"},
      {"r\xc3\xa9sum\xc3\xa9 2024.pdf", "r\xc3\xa9sum\xc3\xa9 2024.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(download_file_name(c.suggested), c.name) << c.suggested;
}

struct NumberCase {
  const char* name;
  int number;
  const char* numbered;
};

TEST(DownloadName, IsNumberedBeforeItsExtension) {
  const NumberCase cases[] = {
      {"report.txt", 0, "report.txt"},        {"report.txt", 1, "report (1).txt"},
      {"report.txt", 12, "report (12).txt"},  {"archive.tar.gz", 2, "archive.tar (2).gz"},
      {"README", 1, "README (1)"},            {".profile", 1, ".profile (1)"},
      {"notes.", 3, "notes (3)."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(numbered_file_name(c.name, c.number, 255), c.numbered) << c.name << " " << c.number;
}

struct ShortenCase {
  std::string name;
  int number;
  std::size_t limit;
  std::string numbered;
};

TEST(DownloadName, IsShortenedToTheLimitKeepingItsExtension) {
  const std::string e = "\xc3\xa9";  // two bytes
  const std::string euro = "\xe2\x82\xac";  // three bytes
  const ShortenCase cases[] = {
      // What fits stays whole, numbered or not.
      {std::string(251, 'a') + ".txt", 0, 255, std::string(251, 'a') + ".txt"},
      {std::string(247, 'a') + ".txt", 1, 255, std::string(247, 'a') + " (1).txt"},
      // Cut, a long name keeps room for " (999)": its first thousand copies share a stem.
      {std::string(300, 'a') + ".txt", 0, 255, std::string(245, 'a') + ".txt"},
      {std::string(300, 'a') + ".txt", 1, 255, std::string(245, 'a') + " (1).txt"},
      {std::string(300, 'a') + ".txt", 999, 255, std::string(245, 'a') + " (999).txt"},
      {std::string(300, 'a') + ".txt", 1000, 255, std::string(244, 'a') + " (1000).txt"},
      {std::string(252, 'a') + ".txt", 1, 255, std::string(245, 'a') + " (1).txt"},
      // Never inside a character.
      {[&] { std::string s; for (int i = 0; i < 200; ++i) s += e; return s + ".pdf"; }(), 0, 255,
       [&] { std::string s; for (int i = 0; i < 122; ++i) s += e; return s + ".pdf"; }()},
      {[&] { std::string s; for (int i = 0; i < 100; ++i) s += euro; return s; }(), 2, 255,
       [&] { std::string s; for (int i = 0; i < 83; ++i) s += euro; return s + " (2)"; }()},
      // An "extension" too long to leave a stem is cut as part of the name.
      {"a." + std::string(300, 'b'), 0, 255, "a." + std::string(247, 'b')},
      {".profile" + std::string(300, 'x'), 3, 255, ".profile" + std::string(241, 'x') + " (3)"},
      // A small limit of another file system.
      {"quarterly report.txt", 0, 14, "quar.txt"},
  };
  for (const auto& c : cases) {
    const std::string numbered = numbered_file_name(c.name, c.number, c.limit);
    EXPECT_EQ(numbered, c.numbered) << c.name << " " << c.number;
    EXPECT_LE(numbered.size(), c.limit) << c.name << " " << c.number;
  }
}

}  // namespace
}  // namespace talvane::shell
