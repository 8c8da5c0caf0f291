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

// The host of the server at `address` as its URL gives it ("vorn.lan",
// "[::1]"), empty when the address is no URL.
std::string server_host_of(std::string_view address);

// The value of an environment variable, nothing when it is unset.
using VariableLookup = std::function<std::optional<std::string>(const char* name)>;

// The proxies the environment sets (all_proxy, http_proxy, https_proxy, each
// in lower case first, then in upper case; an empty value sets none), with
// no_proxy's hosts, loopback and `server_host` (the host of the server the
// main window shows, as the URL gives it) always reached directly. Nothing
// when no proxy is set: the engine's defaults then hold.
std::optional<ProxySettings> proxy_settings_from(const VariableLookup& variable,
                                                 std::string_view server_host);

// The user's proxy setting as Windows keeps it (Settings > Network > Proxy,
// Internet Options): detect it automatically, a setup script's address, or
// a fixed proxy ("host:port", or "http=host:port;https=host:port") with the
// hosts it is not used for (";" between them, "<local>" for names without a
// dot).
struct SystemProxy {
  bool auto_detect = false;
  std::string setup_script;
  std::string proxy;
  std::string bypass;
};

// The engine's command-line switches that keep Vorn Main's host,
// `server_host` (as the URL gives it), off a fixed proxy: the proxy again,
// with its bypass list and that host, since the engine reads a bypass list
// only beside a proxy of its own. Nothing where the engine's own reading of
// the system's setting serves: no fixed proxy, a setup script or automatic
// detection (which decide per address), a loopback host (never proxied), or
// a value that a command line could not carry as one switch.
std::optional<std::string> engine_proxy_switches(const SystemProxy& proxy,
                                                 std::string_view server_host);

}  // namespace talvane::shell
