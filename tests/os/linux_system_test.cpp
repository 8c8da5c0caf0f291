/*
 * Checks what os::this_system() reads from the real Linux environment: a variable as text and as a
 * path, and the temporary folder chosen from TMPDIR, XDG_RUNTIME_DIR and /tmp. The folder test
 * first makes real candidates inside a TempFolder, since a runtime folder is judged by what stands
 * at the path and who owns it, and not only by the variable. ScopedVariable sets the variables for
 * one case at a time.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <ostream>
#include <string>

#include "os/system.h"
#include "platform.h"
#include "temp_folder.h"

namespace talvane {
namespace {

namespace fs = std::filesystem;
using testing::ScopedVariable;
using testing::TempFolder;

struct EnvironmentCase {
  const char* name;
  std::optional<std::string> value;
  bool is_text;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const EnvironmentCase& test_case, std::ostream* out) { *out << test_case.name; }

const EnvironmentCase environment_cases[] = {
    {"unset", std::nullopt, false},
    {"empty", "", true},
    {"ascii", "http://127.0.0.1:9000", true},
    {"multibyte", "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xf0\x9d\x84\x9e", true},
    {"stray_byte", "ab\xff", false},
    {"overlong_slash", "\xc0\xaf", false},
    {"overlong_three_bytes", "\xe0\x80\xaf", false},
    {"surrogate", "\xed\xa0\x80", false},
    {"above_u10ffff", "\xf4\x90\x80\x80", false},
    {"cut_short", "x\xe2\x82", false},
    {"lone_continuation", "\x80", false},
};

class LinuxEnvironment : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(LinuxEnvironment, TextOnlyWhenValidUtf8PathWheneverSet) {
  const auto& variable = GetParam();
  ScopedVariable scoped("TALVANE_TEST_VARIABLE", variable.value);
  const auto text = os::this_system().environment_text("TALVANE_TEST_VARIABLE");
  const auto path = os::this_system().environment_path("TALVANE_TEST_VARIABLE");

  if (variable.is_text) {
    EXPECT_EQ(text, variable.value);
  } else {
    // Reached both for an unset variable and for bytes that are not UTF-8; the path check below
    // tells the two apart.
    EXPECT_FALSE(text.has_value());
  }
  if (variable.value) {
    ASSERT_TRUE(path.has_value());
    // Compared byte for byte: what fails as text, such as cut_short with its three bytes, must
    // still come through whole as a path.
    EXPECT_EQ(path->native(), *variable.value);
  } else {
    EXPECT_FALSE(path.has_value());
  }
}

INSTANTIATE_TEST_SUITE_P(Values, LinuxEnvironment, ::testing::ValuesIn(environment_cases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// A folder that belongs to someone else: after su the runtime folder is
// the first user's. Run as root, a folder of its own given away; else one
// of root's.
fs::path another_users_folder(const TempFolder& temp) {
  if (geteuid() != 0) return "/";
  const fs::path folder = temp.path() / "another user";
  fs::create_directory(folder);
  // A failed chown leaves the folder ours, and the case that expects /tmp for it would then test
  // nothing, so the failure is reported here.
  if (chown(folder.c_str(), 65534, 65534) != 0) ADD_FAILURE() << "chown " << folder;
  return folder;
}

TEST(LinuxSystem, TempFolderIsTmpdirElseTheUsersOwnRuntimeFolderElseTmp) {
  TempFolder temp;
  const std::string own = temp.path() / "runtime";
  fs::create_directory(own);
  const std::string not_a_folder = temp.path() / "a file";
  std::ofstream(not_a_folder) << "x";
  const std::string others = another_users_folder(temp);
  const std::string missing = temp.path() / "gone";
  struct Case {
    std::optional<std::string> tmpdir;
    std::optional<std::string> runtime;
    fs::path expected;
  };
  // A TMPDIR that is not empty is expected back unchanged, even when relative. The runtime folder
  // must be absolute, a folder, and the user's own: own.substr(1) is the same path without its
  // leading slash, and so gives /tmp.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "/tmp"},
      {"", "", "/tmp"},
      {"/home/a user/tmp", own, "/home/a user/tmp"},
      {"relative/tmp", own, "relative/tmp"},
      {std::nullopt, own, own},
      {"", own, own},
      {std::nullopt, "", "/tmp"},
      {std::nullopt, own.substr(1), "/tmp"},
      {std::nullopt, others, "/tmp"},
      {std::nullopt, not_a_folder, "/tmp"},
      {std::nullopt, missing, "/tmp"},
  };
  for (const auto& [tmpdir, runtime, expected] : cases) {
    ScopedVariable scoped_tmpdir("TMPDIR", tmpdir);
    ScopedVariable scoped_runtime("XDG_RUNTIME_DIR", runtime);
    EXPECT_EQ(os::this_system().temp_folder(), expected)
        << "TMPDIR " << tmpdir.value_or("(unset)") << ", XDG_RUNTIME_DIR "
        << runtime.value_or("(unset)");
  }
}

TEST(LinuxSystem, PlatformNames) {
  EXPECT_EQ(os::executable_name("vorn-main"), fs::path("vorn-main"));
  EXPECT_EQ(os::venv_interpreter("/src/.venv"), fs::path("/src/.venv/bin/python"));
}

}  // namespace
}  // namespace talvane
