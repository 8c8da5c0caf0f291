#include "server/address.h"

#include <cstdio>

#include "os/socket.h"
#include "server/probe_parts.h"

namespace talvane {
namespace {

constexpr std::string_view http_scheme = "http://";

// The value in double quotes on one line: control characters, the quote and
// the backslash escaped, everything else as it is.
std::string one_line_quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

bool is_ipv6_literal(std::string_view text) {
  return os::ipv6_literal(std::string(text), 0).has_value();
}

// A user part ("user:password@host") is the URL's, not the check's: the
// check would look the whole of it up as the host.
bool names_a_user(std::string_view authority) {
  return authority.substr(0, authority.find_first_of("?#")).find('@') != std::string_view::npos;
}

// Brackets belong only around an IPv6 literal that is the whole host.
bool brackets_misplaced(const probe::Target& target) {
  if (const auto inside = probe::inside_brackets(target.host)) return !is_ipv6_literal(*inside);
  return target.host.find_first_of("[]") != std::string::npos;
}

// No name and no address holds white space, so no lookup can find one
// that does; an address whose white space lies after its host is not
// judged by it.
bool host_holds_white_space(std::string_view host) {
  return host.find_first_of(" \t\n\v\f\r") != std::string_view::npos;
}

}  // namespace

std::string server_url(const os::System& system) {
  return system.environment_text("VORN_URL").value_or(default_server_address);
}

std::string server_url() { return server_url(os::this_system()); }

std::string shown_address(std::string_view address) {
  const auto target = probe::parse_target(address);
  if (!target || !is_ipv6_literal(target->host)) return std::string(address);
  const std::string_view after_host = address.substr(http_scheme.size() + target->host.size());
  return std::string(http_scheme) + "[" + target->host + "]" + std::string(after_host);
}

std::optional<std::string> why_never_healthy(std::string_view address) {
  if (address.empty()) return "it is empty";
  const auto authority = probe::authority_of(address);
  if (!authority)
    return "it does not begin with \"http://\" (the check speaks plain HTTP, in lower case)";
  if (names_a_user(*authority))
    return "it names a user before an \"@\", which the check would take as part of the host";
  const auto target = probe::parse_target(address);
  const std::string brackets =
      "its square brackets do not enclose an IPv6 address that is the whole host, as in "
      "http://[::1]:8765";
  if (!target && authority->starts_with('[') && authority->find(']') == std::string_view::npos)
    return brackets;
  if (!target) return "its port, after the last \":\", is no number from 0 to 65535";
  if (brackets_misplaced(*target)) return brackets;
  if (!os::is_host_text(target->host)) return "its host holds a NUL character";
  if (host_holds_white_space(target->host)) return "its host holds white space";
  return std::nullopt;
}

std::string unusable_address_text(std::string_view address, std::string_view reason) {
  return "VORN_URL is " + one_line_quoted(address) + ", with which no health check can succeed: " +
         std::string(reason);
}

std::optional<std::string> unusable_address_line(const os::System& system) {
  const auto address = system.environment_text("VORN_URL");
  if (!address) return std::nullopt;
  const auto reason = why_never_healthy(*address);
  if (!reason) return std::nullopt;
  return unusable_address_text(*address, *reason);
}

}  // namespace talvane
