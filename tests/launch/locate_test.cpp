/*
 * Checks which command is chosen to start the server for a given arrangement of files. Each row of
 * the table is built in a temporary folder, a test system is told where the application and
 * VORN_REPO are, and the command found is compared with the row's expectation. Two cases stand
 * apart: one has to change the current folder, the other makes sense only where the packaged file
 * has a name of its own. The last test covers the path of the log file.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "server/launch.h"
#include "temp_folder.h"
#include "test_system.h"

namespace talvane {
namespace {

namespace fs = std::filesystem;

// Layout paths are written with "/" and these placeholders, so that one
// table holds on every system:
//   {root}  the test's own folder
//   {exe}   the packaged server's file name (vorn-main, vorn-main.exe)
//   {py}    the interpreter inside a .venv folder (.venv/bin/python, ...)
// In UTF-8, as the test folder's name is not ASCII.
std::string expand(std::string text, const fs::path& root) {
  const std::u8string root_text = root.generic_u8string();
  const std::pair<std::string, std::string> replacements[] = {
      {"{root}", std::string(root_text.begin(), root_text.end())},
      {"{exe}", os::executable_name("vorn-main").generic_string()},
      {"{py}", os::venv_interpreter(".venv").generic_string()},
  };
  for (const auto& [from, to] : replacements) {
    // The search goes on behind the inserted text, so a replacement that contained its own
    // placeholder would not be expanded again without end.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

// Goes through a UTF-8 string because a path made from plain chars is read in the system's narrow
// encoding, which on Windows need not be UTF-8.
fs::path expand_path(const std::string& text, const fs::path& root) {
  const std::string expanded = expand(text, root);
  return fs::path(std::u8string(expanded.begin(), expanded.end()));
}

// The program and working folder still hold placeholders and are expanded before the comparison;
// the arguments are compared as they stand.
struct Expected {
  std::string program;
  std::vector<std::string> arguments;
  std::string working_folder;
};

struct LayoutCase {
  const char* name;
  // Made before the files and relative to the root. Parent folders of files need no entry here, as
  // the test creates them.
  std::vector<std::string> folders;
  std::vector<std::string> files;
  // The running executable, relative to the root; nothing when the system
  // cannot tell.
  std::optional<std::string> app;
  // Handed over as the variable's text, so it names {root} itself, unlike the application's path
  // above. Nothing leaves the variable unset.
  std::optional<std::string> vorn_repo;
  // Nothing means that no command may be found.
  std::optional<Expected> expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const LayoutCase& test_case, std::ostream* out) { *out << test_case.name; }

// Must stay above the table: globals in one file are initialised in order, and the rows copy this
// vector.
const std::vector<std::string> module_arguments{"-m", "vorn_main"};

// The rows pin down the order of the search: the packaged file beside the application, the one in
// its vorn-main subfolder, VORN_REPO, then the folders upwards. A source folder needs both
// main/vorn_main and .venv; the first that has both decides, even when its interpreter is missing.
// For a/b/c/d/e/talvane the root is the sixth folder, counting e as the first, and is still
// searched; one level deeper it is the seventh and is not.
const LayoutCase layout_cases[] = {
    {"packaged_beside_app", {}, {"app/talvane", "app/{exe}"}, "app/talvane", {},
     Expected{"{root}/app/{exe}", {}, "{root}/app"}},
    {"packaged_in_subfolder_runs_in_app_folder", {}, {"app/vorn-main/{exe}"}, "app/talvane", {},
     Expected{"{root}/app/vorn-main/{exe}", {}, "{root}/app"}},
    {"folder_named_like_packaged_is_passed_over", {"app/{exe}"}, {"app/vorn-main/{exe}"},
     "app/talvane", {}, Expected{"{root}/app/vorn-main/{exe}", {}, "{root}/app"}},
    {"folder_named_like_packaged_falls_through_to_source", {"app/{exe}", "main/vorn_main"},
     {"{py}"}, "app/talvane", {}, Expected{"{root}/{py}", module_arguments, "{root}"}},
    {"packaged_wins_over_vorn_repo", {}, {"app/{exe}", "repo/{py}"}, "app/talvane",
     "{root}/repo", Expected{"{root}/app/{exe}", {}, "{root}/app"}},
    {"vorn_repo_needs_no_marker_folder", {}, {"repo/{py}"}, "app/talvane", "{root}/repo",
     Expected{"{root}/repo/{py}", module_arguments, "{root}/repo"}},
    {"vorn_repo_without_interpreter_stops_the_search", {"elsewhere", "main/vorn_main"},
     {"{py}"}, "desktop/bin/talvane", "{root}/elsewhere", std::nullopt},
    {"source_folder_two_levels_up", {"main/vorn_main"}, {"{py}"}, "desktop/bin/talvane", {},
     Expected{"{root}/{py}", module_arguments, "{root}"}},
    {"half_marked_folders_are_passed_over",
     {"desktop/main/vorn_main", "main/vorn_main"}, {"desktop/bin/{py}", "{py}"},
     "desktop/bin/talvane", {}, Expected{"{root}/{py}", module_arguments, "{root}"}},
    {"sixth_folder_is_searched", {"main/vorn_main"}, {"{py}"}, "a/b/c/d/e/talvane", {},
     Expected{"{root}/{py}", module_arguments, "{root}"}},
    {"seventh_folder_is_not_searched", {"main/vorn_main"}, {"{py}"}, "a/b/c/d/e/f/talvane", {},
     std::nullopt},
    {"nearest_qualifying_folder_without_interpreter_ends_the_search",
     {"desktop/main/vorn_main", "desktop/.venv", "main/vorn_main"}, {"{py}"},
     "desktop/bin/talvane", {}, std::nullopt},
    {"interpreter_that_is_a_folder_does_not_count", {"main/vorn_main", "{py}"}, {},
     "app/talvane", {}, std::nullopt},
    {"nothing_there", {"app"}, {}, "app/talvane", {}, std::nullopt},
    {"executable_path_unknown", {}, {"app/{exe}"}, std::nullopt, {}, std::nullopt},
};

// Holds no state of its own; it only passes the table's rows to the test.
class LocateTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LocateTest, FindsTheExpectedCommand) {
  const LayoutCase& layout = GetParam();
  testing::TempFolder temp;
  const fs::path& root = temp.path();
  for (const auto& folder : layout.folders) fs::create_directories(root / expand_path(folder, root));
  for (const auto& file : layout.files) {
    const fs::path path = root / expand_path(file, root);
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
  }
  testing::TestSystem system;
  if (layout.app) system.executable = root / expand_path(*layout.app, root);
  if (layout.vorn_repo) system.environment["VORN_REPO"] = expand(*layout.vorn_repo, root);

  const auto found = find_launch_command(system);

  if (!layout.expected) {
    // The message is evaluated only when the check fails, that is when a command was found, so
    // there is a program to print.
    EXPECT_FALSE(found.has_value()) << found->program;
    return;
  }
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->program, expand_path(layout.expected->program, root));
  EXPECT_EQ(found->arguments, layout.expected->arguments);
  EXPECT_EQ(found->working_folder, expand_path(layout.expected->working_folder, root));
}

// The row's name becomes part of the test's name, so it has to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, LocateTest, ::testing::ValuesIn(layout_cases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// An empty VORN_REPO is a set one: the interpreter is looked up relative to
// the current folder, and a source folder above the application is ignored.
TEST(LocateEmptyVornRepo, UsesTheRelativeInterpreter) {
  testing::TempFolder temp;
  const fs::path& root = temp.path();
  const fs::path interpreter = os::venv_interpreter(".venv");
  // Makes the root a complete source folder above the application. If the empty variable were
  // treated as unset, the search would find this same interpreter by its absolute path, which the
  // checks below tell apart.
  fs::create_directories(root / "main" / "vorn_main");
  fs::create_directories((root / interpreter).parent_path());
  std::ofstream(root / interpreter) << "x";
  const fs::path previous = fs::current_path();
  fs::current_path(root);

  testing::TestSystem system;
  system.executable = root / "desktop" / "bin" / "talvane";
  system.environment["VORN_REPO"] = "";
  const auto found = find_launch_command(system);
  // The current folder belongs to the whole process. It is put back before the first ASSERT, which
  // could leave the test, and before the temporary folder is removed.
  fs::current_path(previous);

  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->program, interpreter);
  EXPECT_TRUE(found->program.is_relative());
  EXPECT_EQ(found->arguments, module_arguments);
  // An empty path, since the working folder is VORN_REPO as given.
  EXPECT_EQ(found->working_folder, fs::path());
}

// Only where the packaged file name and its subfolder's name differ can both
// forms be present at once.
TEST(LocateBothPackagedForms, TakesTheOneBesideTheApplication) {
  // Where executables have no suffix, a file and a folder would both have to be called vorn-main
  // in the same place, which no file system allows.
  if (os::executable_name("vorn-main") == fs::path("vorn-main")) {
    GTEST_SKIP() << "the packaged file and its subfolder share one name here";
  }
  testing::TempFolder temp;
  const fs::path app = temp.path() / "app";
  const fs::path name = os::executable_name("vorn-main");
  fs::create_directories(app / "vorn-main");
  std::ofstream(app / name) << "x";
  std::ofstream(app / "vorn-main" / name) << "x";
  testing::TestSystem system;
  system.executable = app / "talvane";

  const auto found = find_launch_command(system);

  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->program, app / name);
}

// The temporary folder changes between the two calls and the second result must follow it, so the
// path may not be remembered from the first.
TEST(LogFilePath, IsInTheTemporaryFolderOfTheMoment) {
  testing::TestSystem system;
  system.temp = fs::path("/first place");
  EXPECT_EQ(log_file_path(system), fs::path("/first place") / "vorn-desktop-main.log");
  system.temp = fs::path("/second");
  EXPECT_EQ(log_file_path(system), fs::path("/second") / "vorn-desktop-main.log");
}

}  // namespace
}  // namespace talvane
