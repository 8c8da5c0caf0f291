#include "os/system.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "windows_test_support.h"

namespace talvane {
namespace {

namespace fs = std::filesystem;
using testing::ScopedVariable;
using testing::ScratchFolder;

TEST(WindowsEnvironment, TextOnlyForValidUtf16AndPathForAnyValue) {
  struct Case {
    const char* label;
    std::wstring value;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"ascii", L"http://127.0.0.1:9000", "http://127.0.0.1:9000"},
      {"set but empty", L"", ""},
      {"letters beyond ASCII and a surrogate pair", L"h\u00e9\u65e5\U0001F600",
       "h\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80"},
      {"longer than a first guess at the size", std::wstring(5000, L'x'), std::string(5000, 'x')},
      {"unpaired high surrogate", std::wstring{L'a', wchar_t(0xD800), L'b'}, std::nullopt},
      {"unpaired low surrogate at the end", std::wstring{L'a', wchar_t(0xDC00)}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedVariable variable(L"TALVANE_TEST_VALUE", c.value.c_str());
    EXPECT_EQ(os::this_system().environment_text("TALVANE_TEST_VALUE"), c.text);
    const auto path = os::this_system().environment_path("TALVANE_TEST_VALUE");
    ASSERT_TRUE(path);
    EXPECT_EQ(path->native(), c.value);
  }
}

TEST(WindowsEnvironment, UnsetVariableIsNothing) {
  ScopedVariable variable(L"TALVANE_TEST_VALUE", nullptr);
  EXPECT_EQ(os::this_system().environment_text("TALVANE_TEST_VALUE"), std::nullopt);
  EXPECT_EQ(os::this_system().environment_path("TALVANE_TEST_VALUE"), std::nullopt);
}

TEST(WindowsSystem, ExecutablePathIsThisProgram) {
  const auto path = os::this_system().executable_path();
  ASSERT_TRUE(path);
  EXPECT_TRUE(path->is_absolute());
  EXPECT_EQ(path->filename(), "windows_tests.exe");
  EXPECT_TRUE(os::this_system().is_regular_file(*path));
}

// Wine has no GetTempPath2W, so this runs the GetTempPathW fallback; both
// read TMP first for a process that does not run as SYSTEM.
TEST(WindowsSystem, TempFolderIsTheOneTmpNames) {
  ScratchFolder scratch;
  ScopedVariable tmp(L"TMP", scratch.path().c_str());
  const fs::path log = os::this_system().temp_folder() / "vorn-desktop-main.log";
  EXPECT_EQ(log, scratch.path() / "vorn-desktop-main.log") << os::path_text(log);
}

// Whether the link is really there: Wine 8 reports success and makes none.
bool make_link(const fs::path& link, const fs::path& target, DWORD flags) {
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(),
                           flags | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    return false;
  }
  const DWORD attributes = GetFileAttributesW(link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

TEST(WindowsSystem, FileAndFolderTestsFollowLinks) {
  ScratchFolder scratch;
  const fs::path file = scratch.path() / "file.exe";
  const fs::path folder = scratch.path() / "folder.exe";
  std::ofstream(file) << "x";
  fs::create_directory(folder);
  struct Case {
    const char* label;
    fs::path path;
    bool regular_file;
    bool directory;
  };
  std::vector<Case> cases = {
      {"file", file, true, false},
      {"folder", folder, false, true},
      {"missing", scratch.path() / "missing.exe", false, false},
      {"a device is no regular file", L"NUL", false, false},
  };
  const bool links = make_link(scratch.path() / "file link", file, 0) &&
                     make_link(scratch.path() / "folder link", folder, SYMBOLIC_LINK_FLAG_DIRECTORY) &&
                     make_link(scratch.path() / "dangling link", scratch.path() / "gone", 0);
  if (links) {
    cases.push_back({"link to a file", scratch.path() / "file link", true, false});
    cases.push_back({"link to a folder", scratch.path() / "folder link", false, true});
    cases.push_back({"dangling link", scratch.path() / "dangling link", false, false});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(os::this_system().is_regular_file(c.path), c.regular_file);
    EXPECT_EQ(os::this_system().is_directory(c.path), c.directory);
  }
  if (!links) GTEST_SKIP() << "no symbolic links here (Wine 8 reports them made but makes none)";
}

}  // namespace
}  // namespace talvane
