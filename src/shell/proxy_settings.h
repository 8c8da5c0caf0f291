#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvane::shell {

// The web engine's proxies in its custom mode: a proxy for every scheme
// without one of its own (none: direct), one per scheme, and the hosts that
// are always reached directly, in the engine's forms ("example.com",
// ".example.com", "host:port", an address, an address range "fe80::/10").
struct ProxySettings {
  std::optional<std::string> default_proxy;
  std::vector<std::pair<std::string, std::string>> scheme_proxies;
  std::vector<std::string> ignore_hosts;

  friend bool operator==(const ProxySettings&, const ProxySettings&) = default;
};

// The value of an environment variable, nothing when it is unset.
using VariableLookup = std::function<std::optional<std::string>(const char* name)>;

// The proxies the environment sets (all_proxy, http_proxy, https_proxy, each
// in lower case first, then in upper case; an empty value sets none), with
// no_proxy's hosts, loopback and `server_host` (the host of the server the
// main window shows, as the URL gives it) always reached directly. Nothing
// when no proxy is set: the engine's defaults then hold.
std::optional<ProxySettings> proxy_settings_from(const VariableLookup& variable,
                                                 std::string_view server_host);

}  // namespace talvane::shell
