#include "shell/proxy_settings.h"

#include <algorithm>

#include "url/url.h"

namespace talvane::shell {
namespace {

// Loopback never goes through a proxy, whatever no_proxy says: a proxy would
// answer for the local server, or see what the user sends it.
constexpr std::string_view loopback_hosts[] = {"localhost", "127.0.0.0/8", "::1"};

std::optional<std::string> first_set(const VariableLookup& variable, const char* lower,
                                     const char* upper) {
  for (const char* name : {lower, upper}) {
    if (auto value = variable(name); value && !value->empty()) return value;
  }
  return std::nullopt;
}

// "proxy.example.com:3128" is taken as an HTTP proxy, as command-line tools
// take it.
std::string proxy_uri(std::string value) {
  if (value.find("://") == std::string::npos) value.insert(0, "http://");
  return value;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string> listed_hosts(std::string_view list) {
  std::vector<std::string> hosts;
  while (!list.empty()) {
    const auto comma = list.find(',');
    const std::string_view entry = trimmed(list.substr(0, comma));
    if (!entry.empty()) hosts.emplace_back(entry);
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
  }
  return hosts;
}

// The URL writes an IPv6 host in brackets; the engine wants them only
// before a port.
std::string_view bare_host(std::string_view host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    return host.substr(1, host.size() - 2);
  return host;
}

void add_once(std::vector<std::string>& hosts, std::string_view host) {
  if (!host.empty() && std::find(hosts.begin(), hosts.end(), host) == hosts.end())
    hosts.emplace_back(host);
}

bool is_loopback(std::string_view host) {
  return host == "localhost" || host.ends_with(".localhost") || host.starts_with("127.") ||
         host == "[::1]";
}

// A switch's value is read up to white space, and a quote would end it.
bool fits_one_switch(std::string_view value) {
  return !value.empty() && value.find_first_of(" \t\r\n\"") == std::string_view::npos;
}

// The entries of a ";"-separated list, each trimmed, the empty ones left out.
std::string semicolon_list(std::string_view list) {
  std::string joined;
  while (!list.empty()) {
    const auto semicolon = list.find(';');
    const std::string_view entry = trimmed(list.substr(0, semicolon));
    if (!entry.empty()) {
      if (!joined.empty()) joined += ';';
      joined += entry;
    }
    list = semicolon == std::string_view::npos ? std::string_view{} : list.substr(semicolon + 1);
  }
  return joined;
}

}  // namespace

std::string server_host_of(std::string_view address) {
  const auto parsed = url::parse(address);
  return parsed ? parsed->hostname() : std::string();
}

std::optional<std::string> engine_proxy_switches(const SystemProxy& proxy,
                                                 std::string_view server_host) {
  if (proxy.auto_detect || !proxy.setup_script.empty()) return std::nullopt;
  const std::string server = semicolon_list(proxy.proxy);
  if (server.empty() || server_host.empty() || is_loopback(server_host)) return std::nullopt;
  std::string bypass = semicolon_list(proxy.bypass);
  if (!bypass.empty()) bypass += ';';
  bypass += server_host;
  if (!fits_one_switch(server) || !fits_one_switch(bypass)) return std::nullopt;
  return "--proxy-server=" + server + " --proxy-bypass-list=" + bypass;
}

std::optional<ProxySettings> proxy_settings_from(const VariableLookup& variable,
                                                 std::string_view server_host) {
  const auto all = first_set(variable, "all_proxy", "ALL_PROXY");
  const auto http = first_set(variable, "http_proxy", "HTTP_PROXY");
  const auto https = first_set(variable, "https_proxy", "HTTPS_PROXY");
  if (!all && !http && !https) return std::nullopt;
  ProxySettings settings;
  settings.ignore_hosts = listed_hosts(first_set(variable, "no_proxy", "NO_PROXY").value_or(""));
  // "*" is the usual way to say that nothing goes through a proxy.
  if (std::find(settings.ignore_hosts.begin(), settings.ignore_hosts.end(), "*") !=
      settings.ignore_hosts.end())
    return ProxySettings{};
  if (all) settings.default_proxy = proxy_uri(*all);
  if (http) settings.scheme_proxies.emplace_back("http", proxy_uri(*http));
  if (https) settings.scheme_proxies.emplace_back("https", proxy_uri(*https));
  for (std::string_view host : loopback_hosts) add_once(settings.ignore_hosts, host);
  add_once(settings.ignore_hosts, bare_host(server_host));
  return settings;
}

}  // namespace talvane::shell
