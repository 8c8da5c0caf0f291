#include <gtest/gtest.h>

#include <map>

#include "server/address.h"

namespace talvane {
namespace {

// Only the environment matters to the address.
class EnvironmentOnly : public os::System {
 public:
  std::map<std::string, std::string> variables;

  std::optional<std::string> environment_text(const char* name) const override {
    auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  }
  std::optional<std::filesystem::path> executable_path() const override { return std::nullopt; }
  std::optional<std::filesystem::path> environment_path(const char*) const override {
    return std::nullopt;
  }
  std::filesystem::path temp_folder() const override { return {}; }
  bool is_regular_file(const std::filesystem::path&) const override { return false; }
  bool is_directory(const std::filesystem::path&) const override { return false; }
};

TEST(ServerUrl, DefaultsWhenUnsetAndOtherwiseKeepsTheValueUntouched) {
  EnvironmentOnly system;
  EXPECT_EQ(server_url(system), "http://127.0.0.1:8765");

  system.variables["VORN_REPO"] = "http://elsewhere:1";
  EXPECT_EQ(server_url(system), "http://127.0.0.1:8765");

  for (const std::string value : {"", "  http://127.0.0.1:9000/ \t", "not an address", "HTTPS://x"}) {
    system.variables["VORN_URL"] = value;
    EXPECT_EQ(server_url(system), value);
  }
}

TEST(ServerUrl, ReadsTheRealEnvironmentAnewOnEveryCall) {
  ASSERT_EQ(::setenv("VORN_URL", "http://127.0.0.1:9001", 1), 0);
  EXPECT_EQ(server_url(), "http://127.0.0.1:9001");
  ASSERT_EQ(::setenv("VORN_URL", "", 1), 0);
  EXPECT_EQ(server_url(), "");
  ASSERT_EQ(::setenv("VORN_URL", "http://127.0.0.1:\xff", 1), 0);
  EXPECT_EQ(server_url(), "http://127.0.0.1:8765");
  ASSERT_EQ(::unsetenv("VORN_URL"), 0);
  EXPECT_EQ(server_url(), "http://127.0.0.1:8765");
}

}  // namespace
}  // namespace talvane

namespace talvane {
namespace {

// A web address writes an IPv6 literal in brackets; the check has always
// read one without, and the window and the browser get the bracketed form.
TEST(ShownAddress, BracketsAnIpv6LiteralThatHasNone) {
  const struct {
    const char* address;
    const char* shown;
  } cases[] = {
      {"http://::1:8765", "http://[::1]:8765"},
      {"http://::1:8765/ui?x=1#top", "http://[::1]:8765/ui?x=1#top"},
      {"http://fe80::1:2:80/", "http://[fe80::1:2]:80/"},
      {"http://[::1]:8765", "http://[::1]:8765"},
      {"http://[::1]", "http://[::1]"},
      {"http://127.0.0.1:8765", "http://127.0.0.1:8765"},
      {"http://localhost:8765/", "http://localhost:8765/"},
      {"http://::1", "http://::1"},
      {"https://::1:8765", "https://::1:8765"},
      {"", ""},
  };
  for (const auto& [address, shown] : cases) EXPECT_EQ(shown_address(address), shown) << address;
}

}  // namespace
}  // namespace talvane
