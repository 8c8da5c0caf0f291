/*
 * Checks on Windows how os::this_system() reads environment variables and what it makes of the NUL
 * device. Each row of a table is set as a variable and read back twice: as UTF-8 text, absent when
 * the UTF-16 is malformed, and as a path that keeps the value unit for unit.
 */
#include "os/system.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform.h"

namespace talvane {
namespace {

namespace fs = std::filesystem;
using testing::ScopedVariable;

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
    ScopedVariable variable("TALVANE_TEST_VALUE", c.value);
    // A variable set to nothing must give an empty string, not nullopt, which stands here for
    // UTF-16 that has no UTF-8 form.
    EXPECT_EQ(os::this_system().environment_text("TALVANE_TEST_VALUE"), c.text);
    const auto path = os::this_system().environment_path("TALVANE_TEST_VALUE");
    ASSERT_TRUE(path);
    EXPECT_EQ(path->native(), c.value);
  }
}

// Links, folders and files are the contract's (tests/os); a device is
// this system's own case.
TEST(WindowsSystem, ADeviceIsNoRegularFile) {
  EXPECT_FALSE(os::this_system().is_regular_file(L"NUL"));
  EXPECT_FALSE(os::this_system().is_directory(L"NUL"));
}

}  // namespace
}  // namespace talvane
