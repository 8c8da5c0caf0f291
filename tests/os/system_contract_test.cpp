// What every backend of os/system.h does, run by both builds.

#include "os/system.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform.h"
#include "temp_folder.h"

namespace talvane {
namespace {

namespace fs = std::filesystem;
using testing::NativeText;
using testing::ScopedVariable;

NativeText native(const std::string& ascii) { return NativeText(ascii.begin(), ascii.end()); }

TEST(System, TheExecutablePathNamesThisTestProgram) {
  const auto path = os::this_system().executable_path();
  ASSERT_TRUE(path);
  EXPECT_TRUE(path->is_absolute());
  EXPECT_EQ(path->filename(), os::executable_name("os_contract_tests"));
  EXPECT_TRUE(os::this_system().is_regular_file(*path));
}

// What is valid text differs per system (UTF-8, UTF-16); the system's own
// tests try the invalid forms.
TEST(System, AVariableIsTextAndPathWhenSetAndNothingWhenNot) {
  const std::string long_value(5000, 'x');
  for (const std::string& value : {std::string("http://127.0.0.1:9000"), std::string(), long_value}) {
    ScopedVariable variable("TALVANE_TEST_VALUE", native(value));
    EXPECT_EQ(os::this_system().environment_text("TALVANE_TEST_VALUE"), value);
    const auto path = os::this_system().environment_path("TALVANE_TEST_VALUE");
    ASSERT_TRUE(path);
    EXPECT_EQ(path->native(), native(value));
  }
  ScopedVariable unset("TALVANE_TEST_VALUE", std::nullopt);
  EXPECT_EQ(os::this_system().environment_text("TALVANE_TEST_VALUE"), std::nullopt);
  EXPECT_EQ(os::this_system().environment_path("TALVANE_TEST_VALUE"), std::nullopt);
}

TEST(System, TheTemporaryFolderIsTheOneItsVariableNames) {
  testing::TempFolder temp;
  ScopedVariable variable(testing::temp_folder_variable(), temp.path().native());
  const fs::path log = os::this_system().temp_folder() / "vorn-desktop-main.log";
  EXPECT_EQ(log, temp.path() / "vorn-desktop-main.log") << os::path_text(log);
}

TEST(System, FileAndFolderTestsFollowLinks) {
  testing::TempFolder temp;
  const fs::path& root = temp.path();
  std::ofstream(root / "file.exe") << "x";
  fs::create_directory(root / "folder.exe");
  struct Case {
    const char* name;
    bool is_file;
    bool is_folder;
  };
  std::vector<Case> cases = {
      {"file.exe", true, false},
      {"folder.exe", false, true},
      {"missing.exe", false, false},
  };
  const bool links = testing::make_link(root / "file link", root / "file.exe", false) &&
                     testing::make_link(root / "folder link", root / "folder.exe", true) &&
                     testing::make_link(root / "dangling link", root / "gone", false);
  if (links) {
    cases.push_back({"file link", true, false});
    cases.push_back({"folder link", false, true});
    cases.push_back({"dangling link", false, false});
  }
  for (const auto& c : cases) {
    EXPECT_EQ(os::this_system().is_regular_file(root / c.name), c.is_file) << c.name;
    EXPECT_EQ(os::this_system().is_directory(root / c.name), c.is_folder) << c.name;
  }
  EXPECT_FALSE(os::this_system().is_regular_file(fs::path()));
  if (!links) GTEST_SKIP() << "no symbolic links here (Wine 8 reports them made but makes none)";
}

}  // namespace
}  // namespace talvane
