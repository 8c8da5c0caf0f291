#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "os/system.h"
#include "platform.h"

namespace talvane {
namespace {

namespace fs = std::filesystem;
using testing::ScopedVariable;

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
    EXPECT_FALSE(text.has_value());
  }
  if (variable.value) {
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->native(), *variable.value);
  } else {
    EXPECT_FALSE(path.has_value());
  }
}

INSTANTIATE_TEST_SUITE_P(Values, LinuxEnvironment, ::testing::ValuesIn(environment_cases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(LinuxSystem, TempFolderIsTmpdirElseTheRuntimeFolderElseTmp) {
  struct Case {
    std::optional<std::string> tmpdir;
    std::optional<std::string> runtime;
    fs::path expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "/tmp"},
      {"", "", "/tmp"},
      {"/home/a user/tmp", "/run/user/1000", "/home/a user/tmp"},
      {"relative/tmp", "/run/user/1000", "relative/tmp"},
      {std::nullopt, "/run/user/1000", "/run/user/1000"},
      {"", "/run/user/1000", "/run/user/1000"},
      {std::nullopt, "", "/tmp"},
      {std::nullopt, "run/user/1000", "/tmp"},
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
