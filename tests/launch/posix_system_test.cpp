/*
 * Runs os::this_system() against the real process environment and file system, and checks its
 * answers on the running program, on variables read as text or as a path, on the temporary folder,
 * and on files and folders behind links. The environment tests set a variable through
 * ScopedVariable, ask, and let the end of the scope restore it. Variables belong to the whole
 * process, so these tests count on nothing else changing them meanwhile.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <optional>
#include <ostream>
#include <string>

#include "os/system.h"
#include "temp_folder.h"

namespace talvane {
namespace {

namespace fs = std::filesystem;

// Sets a variable for one test and puts the old state back afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    // Copied into a string before the variable is changed, since setenv and unsetenv may
    // invalidate what getenv returned. With no old value, old_ stays empty and the destructor
    // unsets the variable again.
    if (const char* old = getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Not copied, so the text must outlive the object; the tests here pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(PosixSystem, ExecutablePathNamesThisTestProgram) {
  const auto path = os::this_system().executable_path();
  ASSERT_TRUE(path.has_value());
  EXPECT_TRUE(path->is_absolute());
  // Holds only while the test binary is built under this name.
  EXPECT_EQ(path->filename(), "launch_tests");
  EXPECT_TRUE(os::this_system().is_regular_file(*path));
}

struct EnvironmentCase {
  const char* name;
  std::optional<std::string> value;
  bool is_text;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const EnvironmentCase& test_case, std::ostream* out) { *out << test_case.name; }

// The multibyte literal is split because a hex escape takes in every hex digit after it: unsplit,
// the e would become part of \x9f.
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

class PosixEnvironment : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(PosixEnvironment, TextOnlyWhenValidUtf8PathWheneverSet) {
  const auto& variable = GetParam();
  ScopedVariable scoped("TALVANE_TEST_VARIABLE", variable.value);
  const auto text = os::this_system().environment_text("TALVANE_TEST_VARIABLE");
  const auto path = os::this_system().environment_path("TALVANE_TEST_VARIABLE");

  if (variable.is_text) {
    // Compares optionals, so the empty case must give an empty string and not nothing.
    EXPECT_EQ(text, variable.value);
  } else {
    EXPECT_FALSE(text.has_value());
  }
  if (variable.value) {
    ASSERT_TRUE(path.has_value());
    // native() holds the raw bytes, so a value refused as text must still arrive unchanged as a
    // path: stray_byte gives no text but a path of three bytes.
    EXPECT_EQ(path->native(), *variable.value);
  } else {
    EXPECT_FALSE(path.has_value());
  }
}

INSTANTIATE_TEST_SUITE_P(Values, PosixEnvironment, ::testing::ValuesIn(environment_cases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(PosixSystem, TempFolderIsTmpdirElseTheRuntimeFolderElseTmp) {
  struct Case {
    std::optional<std::string> tmpdir;
    std::optional<std::string> runtime;
    fs::path expected;
  };
  // TMPDIR is taken whenever it is not empty, even when relative, but the runtime folder counts
  // only as an absolute path: relative/tmp is expected back, run/user/1000 gives /tmp.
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

TEST(PosixSystem, FileAndFolderTestsFollowLinks) {
  testing::TempFolder temp;
  const fs::path& root = temp.path();
  std::ofstream(root / "file") << "x";
  fs::create_directory(root / "folder");
  fs::create_symlink(root / "file", root / "link_to_file");
  fs::create_symlink(root / "folder", root / "link_to_folder");
  // Nothing is ever created at the target, so following this link must give false for both
  // questions.
  fs::create_symlink(root / "missing", root / "broken_link");

  struct Case {
    const char* name;
    bool is_file;
    bool is_folder;
  };
  const Case cases[] = {
      {"file", true, false},          {"folder", false, true},
      {"link_to_file", true, false},  {"link_to_folder", false, true},
      {"broken_link", false, false},  {"missing", false, false},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(os::this_system().is_regular_file(root / entry.name), entry.is_file) << entry.name;
    EXPECT_EQ(os::this_system().is_directory(root / entry.name), entry.is_folder) << entry.name;
  }
  EXPECT_FALSE(os::this_system().is_regular_file(fs::path()));
}

TEST(PosixSystem, PlatformNames) {
  EXPECT_EQ(os::executable_name("vorn-main"), fs::path("vorn-main"));
  EXPECT_EQ(os::venv_interpreter("/src/.venv"), fs::path("/src/.venv/bin/python"));
}

}  // namespace
}  // namespace talvane
