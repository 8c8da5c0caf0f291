/*
 * Checks that a suggested download name is cut down to one plain file name, and that a number is
 * put into a name without disturbing its extension.
 */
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
  // The number goes before the last dot, and 0 changes nothing. A leading dot starts no extension,
  // so ".profile" gets its number at the end.
  const NumberCase cases[] = {
      {"report.txt", 0, "report.txt"},        {"report.txt", 1, "report (1).txt"},
      {"report.txt", 12, "report (12).txt"},  {"archive.tar.gz", 2, "archive.tar (2).gz"},
      {"README", 1, "README (1)"},            {".profile", 1, ".profile (1)"},
      {"notes.", 3, "notes (3)."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(numbered_file_name(c.name, c.number), c.numbered) << c.name << " " << c.number;
}

}  // namespace
}  // namespace talvane::shell
