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

SystemProxy fixed_proxy(std::string proxy, std::string bypass = "") {
  SystemProxy settings;
  settings.proxy = std::move(proxy);
  settings.bypass = std::move(bypass);
  return settings;
}

SystemProxy detected(SystemProxy settings) {
  settings.auto_detect = true;
  return settings;
}

SystemProxy scripted(SystemProxy settings) {
  settings.setup_script = "http://wpad/proxy.pac";
  return settings;
}

// Windows: the engine follows the system's proxy by itself, bypassing only
// loopback; a fixed proxy is given to it again, with Vorn Main's host added
// to what goes direct.
TEST(EngineProxySwitches, AFixedProxyKeepsANonLoopbackServerDirect) {
  struct Case {
    const char* label;
    SystemProxy proxy;
    std::string_view host;
    std::optional<std::string> switches;
  };
  const SystemProxy fixed = fixed_proxy("proxy.example:3128", "*.corp.example; <local>;");
  const Case cases[] = {
      {"a host on the network", fixed, "vorn.lan",
       "--proxy-server=proxy.example:3128 --proxy-bypass-list=*.corp.example;<local>;vorn.lan"},
      {"an address, no list", fixed_proxy("proxy.example:3128"), "192.168.1.20",
       "--proxy-server=proxy.example:3128 --proxy-bypass-list=192.168.1.20"},
      {"one proxy per scheme", fixed_proxy("http=p:80;https=q:443"), "[fe80::1]",
       "--proxy-server=http=p:80;https=q:443 --proxy-bypass-list=[fe80::1]"},
      {"loopback by name", fixed, "localhost", std::nullopt},
      {"loopback's subdomain", fixed, "vorn.localhost", std::nullopt},
      {"loopback by address", fixed, "127.0.0.1", std::nullopt},
      {"loopback in IPv6", fixed, "[::1]", std::nullopt},
      {"no proxy", fixed_proxy("", "<local>"), "vorn.lan", std::nullopt},
      {"automatic detection", detected(fixed), "vorn.lan", std::nullopt},
      {"a setup script", scripted(fixed), "vorn.lan", std::nullopt},
      {"white space inside a value", fixed_proxy("proxy.example:3128", "a b"), "vorn.lan",
       std::nullopt},
      {"a quote in the proxy", fixed_proxy("proxy\".example:3128"), "vorn.lan", std::nullopt},
      {"no host", fixed, "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(engine_proxy_switches(c.proxy, c.host), c.switches) << c.label;
}

}  // namespace
}  // namespace talvane::shell
