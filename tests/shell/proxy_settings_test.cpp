#include "shell/proxy_settings.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>

namespace talvane::shell {

// Found by the test framework next to the type.
void PrintTo(const ProxySettings& settings, std::ostream* out) {
  *out << "default " << settings.default_proxy.value_or("none") << ";";
  for (const auto& [scheme, uri] : settings.scheme_proxies)
    *out << " " << scheme << " " << uri << ";";
  *out << " direct:";
  for (const auto& host : settings.ignore_hosts) *out << " " << host;
}

namespace {

using Variables = std::map<std::string, std::string>;

std::optional<ProxySettings> settings_for(const Variables& variables,
                                          std::string_view server_host = "") {
  return proxy_settings_from(
      [&](const char* name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
      },
      server_host);
}

const std::vector<std::string> loopback = {"localhost", "127.0.0.0/8", "::1"};

TEST(ProxySettings, WithoutProxyVariablesTheEngineKeepsItsDefaults) {
  EXPECT_EQ(settings_for({}), std::nullopt);
  EXPECT_EQ(settings_for({{"no_proxy", "example.com"}}), std::nullopt);
  EXPECT_EQ(settings_for({{"http_proxy", ""}, {"all_proxy", ""}, {"ftp_proxy", "http://p:1"}}),
            std::nullopt);
}

// As company desktops set them: every scheme through the proxy, no no_proxy.
TEST(ProxySettings, LoopbackAndTheServersHostGoDirectWhateverTheProxies) {
  const Variables company = {{"http_proxy", "http://proxy.corp:3128"},
                             {"https_proxy", "http://proxy.corp:3128"},
                             {"all_proxy", "socks://proxy.corp:1080"}};
  ProxySettings expected;
  expected.default_proxy = "socks://proxy.corp:1080";
  expected.scheme_proxies = {{"http", "http://proxy.corp:3128"},
                             {"https", "http://proxy.corp:3128"}};
  expected.ignore_hosts = loopback;
  EXPECT_EQ(settings_for(company), expected);

  expected.ignore_hosts.push_back("vorn.lan");
  EXPECT_EQ(settings_for(company, "vorn.lan"), expected);

  expected.ignore_hosts = loopback;
  expected.ignore_hosts.push_back("fd00::5");
  EXPECT_EQ(settings_for(company, "[fd00::5]"), expected);
  expected.ignore_hosts = loopback;
  EXPECT_EQ(settings_for(company, "[::1]"), expected);
  EXPECT_EQ(settings_for(company, "localhost"), expected);
}

TEST(ProxySettings, ReadsEachVariableInLowerCaseFirstThenUpperCase) {
  const auto settings = settings_for({{"HTTP_PROXY", "http://upper:1"},
                                      {"https_proxy", "http://lower:2"},
                                      {"HTTPS_PROXY", "http://upper:2"},
                                      {"ALL_PROXY", "http://upper:3"},
                                      {"NO_PROXY", "upper.example"}});
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->default_proxy, "http://upper:3");
  EXPECT_EQ(settings->scheme_proxies,
            (std::vector<std::pair<std::string, std::string>>{{"http", "http://upper:1"},
                                                              {"https", "http://lower:2"}}));
  EXPECT_EQ(settings->ignore_hosts.front(), "upper.example");
}

TEST(ProxySettings, NoProxyHostsComeFirstAndAProxyWithoutSchemeIsHttp) {
  const auto settings = settings_for(
      {{"http_proxy", "proxy.corp:3128"}, {"no_proxy", " .corp.example, 10.0.0.0/8 ,,localhost,"}});
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->default_proxy, std::nullopt);
  EXPECT_EQ(settings->scheme_proxies,
            (std::vector<std::pair<std::string, std::string>>{{"http", "http://proxy.corp:3128"}}));
  EXPECT_EQ(settings->ignore_hosts,
            (std::vector<std::string>{".corp.example", "10.0.0.0/8", "localhost", "127.0.0.0/8",
                                      "::1"}));
}

TEST(ProxySettings, AStarInNoProxySendsEverythingDirect) {
  EXPECT_EQ(settings_for({{"all_proxy", "http://proxy.corp:3128"}, {"no_proxy", "example.com, *"}}),
            ProxySettings{});
}

}  // namespace
}  // namespace talvane::shell
