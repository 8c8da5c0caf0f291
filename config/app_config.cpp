#include "config/app_config.h"

#include <charconv>

#include "config/facts.h"

namespace talvane {
namespace {

bool is_alphanumeric_or_hyphen(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_numeric(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty.
bool valid_identifiers(std::string_view s, bool numeric_without_leading_zero) {
  if (s.empty()) return false;
  for (std::size_t start = 0;;) {
    std::size_t end = s.find('.', start);
    std::string_view part = s.substr(start, end == std::string_view::npos ? end : end - start);
    if (part.empty()) return false;
    for (char c : part)
      if (!is_alphanumeric_or_hyphen(c)) return false;
    if (numeric_without_leading_zero && is_numeric(part) && part.size() > 1 && part[0] == '0')
      return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

bool parse_numeric(std::string_view s, std::uint64_t& out) {
  if (!is_numeric(s) || (s.size() > 1 && s[0] == '0')) return false;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && ptr == s.data() + s.size();
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  const Error invalid{"not a semantic version: " + std::string(text)};
  SemanticVersion version;
  std::string_view rest = text;
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    version.build_metadata = std::string(rest.substr(plus + 1));
    if (!valid_identifiers(version.build_metadata, false)) return invalid;
    rest = rest.substr(0, plus);
  }
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(rest.substr(dash + 1));
    if (!valid_identifiers(version.pre_release, true)) return invalid;
    rest = rest.substr(0, dash);
  }
  auto first_dot = rest.find('.');
  auto second_dot = first_dot == std::string_view::npos ? first_dot : rest.find('.', first_dot + 1);
  if (second_dot == std::string_view::npos) return invalid;
  if (!parse_numeric(rest.substr(0, first_dot), version.major) ||
      !parse_numeric(rest.substr(first_dot + 1, second_dot - first_dot - 1), version.minor) ||
      !parse_numeric(rest.substr(second_dot + 1), version.patch))
    return invalid;
  return version;
}

AppConfig make_app_config(std::optional<Image> default_window_icon) {
  AppConfig config;
  config.product_name = "Talvane";
  config.version = facts::version;
  config.identifier = facts::identifier;
  config.content_security_policy = "default-src 'self'; style-src 'self' 'unsafe-inline'";
  config.package = PackageInfo{
      .name = config.product_name,
      .version = parse_semantic_version(config.version).value(),
      .authors = "",
      .description = "Talvane desktop app: a window for Vorn Main that starts it when needed",
      .package_name = "vorn-desktop",
  };
  config.assets = embedded_assets();
  config.default_window_icon = std::move(default_window_icon);
  return config;
}

shell::ShellConfig shell_config(AppConfig config, std::string server_address) {
  return shell::ShellConfig{
      .product_name = std::move(config.product_name),
      .identifier = std::move(config.identifier),
      .content_security_policy = std::move(config.content_security_policy),
      .assets = std::move(config.assets),
      .default_window_icon = std::move(config.default_window_icon),
      .server_address = std::move(server_address),
  };
}

}  // namespace talvane
