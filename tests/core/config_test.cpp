#include "config/app_config.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "config/facts.h"
#include "shell/managed_state.h"

namespace talvane {
namespace {

TEST(AppConfig, CarriesTheBuiltInSettings) {
  const AppConfig config = make_app_config(std::nullopt);
  EXPECT_EQ(config.product_name, "Talvane");
  EXPECT_EQ(config.version, facts::version);
  const SemanticVersion& version = config.package.version;
  EXPECT_EQ(std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                std::to_string(version.patch),
            facts::version);
  EXPECT_EQ(version.pre_release, "");
  EXPECT_EQ(version.build_metadata, "");
  EXPECT_EQ(config.package.name, "Talvane");
  EXPECT_EQ(config.package.authors, "");
  EXPECT_EQ(config.package.description,
            "Talvane desktop app: a window for Vorn Main that starts it when needed");
  EXPECT_EQ(config.package.package_name, "vorn-desktop");
  EXPECT_EQ(config.content_security_policy, "default-src 'self'; style-src 'self' 'unsafe-inline'");
  EXPECT_EQ(config.identifier.size(), 20u);
  EXPECT_TRUE(std::regex_match(config.identifier, std::regex(R"([a-z]+(\.[a-z][a-z0-9-]*)+)")));
  EXPECT_TRUE(config.capabilities.empty());
  EXPECT_FALSE(config.default_window_icon.has_value());
}

TEST(AppConfig, EmbedsTheLoadingPageOnly) {
  const AppConfig config = make_app_config(std::nullopt);
  ASSERT_EQ(config.assets.size(), 1u);
  const auto& page = config.assets.at("/index.html");
  EXPECT_EQ(page.substr(0, 15), "<!doctype html>");
  EXPECT_NE(page.find("<div id=\"msg\" role=\"status\" aria-live=\"polite\">Starting Vorn\u2026</div>"),
            std::string_view::npos);
  EXPECT_NE(page.find("<style nonce=\"{{nonce}}\">"), std::string_view::npos);
  EXPECT_EQ(page.find("<script"), std::string_view::npos);
}

TEST(SemanticVersion, ParsesByTheGrammar) {
  struct Case {
    const char* text;
    bool valid;
    SemanticVersion expected;
  };
  const Case cases[] = {
      {"0.1.0", true, {0, 1, 0, "", ""}},
      {"10.20.30", true, {10, 20, 30, "", ""}},
      {"1.0.0-alpha.1+build.5", true, {1, 0, 0, "alpha.1", "build.5"}},
      {"1.0.0+exp.sha.5114f85", true, {1, 0, 0, "", "exp.sha.5114f85"}},
      {"1.0.0-0.3.7", true, {1, 0, 0, "0.3.7", ""}},
      {"1.0", false, {}},
      {"01.1.0", false, {}},
      {"1.0.0-01", false, {}},
      {"1.0.0-", false, {}},
      {"1.0.0+", false, {}},
      {"1.0.0-a..b", false, {}},
      {"1.0.x", false, {}},
      {"", false, {}},
      {"1.2.3.4", false, {}},
      {"99999999999999999999.0.0", false, {}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_semantic_version(c.text);
    ASSERT_EQ(parsed.ok(), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(*parsed, c.expected) << c.text;
    }
  }
}

TEST(ManagedState, OneValuePerTypeAndAbsentTypesAreReported) {
  shell::ManagedState state;
  EXPECT_TRUE(state.emplace<int>(7));
  EXPECT_FALSE(state.emplace<int>(8));
  ASSERT_NE(state.get<int>(), nullptr);
  EXPECT_EQ(*state.get<int>(), 7);
  EXPECT_EQ(state.get<double>(), nullptr);
}

}  // namespace
}  // namespace talvane
