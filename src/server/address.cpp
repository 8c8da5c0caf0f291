#include "server/address.h"

#include <cstdio>

#include "os/socket.h"
#include "server/probe_parts.h"

namespace talvane {
namespace {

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

}  // namespace

std::string server_url(const os::System& system) {
  return system.environment_text("VORN_URL").value_or(default_server_address);
}

std::string server_url() { return server_url(os::this_system()); }

std::optional<std::string> why_never_healthy(std::string_view address) {
  if (address.empty()) return "it is empty";
  const auto authority = probe::authority_of(address);
  if (!authority)
    return "it does not begin with \"http://\" (the check speaks plain HTTP, in lower case)";
  if (authority->find_first_of("[]") != std::string_view::npos)
    return "its host or port holds a square bracket, which the check never reads as an IPv6 "
           "address (write one without brackets, as in http://::1:8765)";
  const auto target = probe::parse_target(address);
  if (!target) return "its port, after the last \":\", is no number from 0 to 65535";
  if (!os::is_host_text(target->host)) return "its host holds a NUL character";
  return std::nullopt;
}

std::optional<std::string> unusable_address_line(const os::System& system) {
  const auto address = system.environment_text("VORN_URL");
  if (!address) return std::nullopt;
  const auto reason = why_never_healthy(*address);
  if (!reason) return std::nullopt;
  return "talvane: VORN_URL is " + one_line_quoted(*address) +
         ", with which no health check can succeed: " + *reason;
}

}  // namespace talvane
