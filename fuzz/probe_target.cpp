// Splits arbitrary addresses into host and port and checks the pieces against
// an independent reading: the parts must rebuild the authority exactly (an
// IPv6 literal's bracketed colons staying in the host), the
// port must agree with std::from_chars, and an IPv4 literal must print back
// as the very host text it came from.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/probe_parts.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

std::optional<std::uint16_t> reference_port(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::string dotted(const std::array<std::uint8_t, 4>& octets) {
  std::string text;
  for (std::size_t i = 0; i < octets.size(); ++i) {
    if (i > 0) text += '.';
    text += std::to_string(octets[i]);
  }
  return text;
}

void check_port(std::string_view text) {
  require(talvane::probe::parse_port(text) == reference_port(text));
}

void check_target(std::string_view address) {
  const auto target = talvane::probe::parse_target(address);
  if (!address.starts_with("http://")) {
    require(!target);
    return;
  }
  std::string_view authority = address.substr(7);
  authority = authority.substr(0, authority.find('/'));
  // A host that opens a bracket holds every colon up to the first "]".
  const std::size_t bracket_end = authority.starts_with('[') ? authority.find(']') : 0;
  if (bracket_end == std::string_view::npos) {
    require(!target);
    return;
  }
  const std::size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos || colon < bracket_end) {
    require(target && target->host == authority && target->port == 80);
    return;
  }
  const auto port = reference_port(authority.substr(colon + 1));
  require(target.has_value() == port.has_value());
  if (target) require(target->host == authority.substr(0, colon) && target->port == *port);
}

void check_ipv4(std::string_view host) {
  if (const auto octets = talvane::probe::parse_ipv4_literal(host)) require(dotted(*octets) == host);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_target(input);
  check_port(input);
  check_ipv4(input);
  if (const auto target = talvane::probe::parse_target(input)) {
    check_ipv4(target->host);
    require(talvane::probe::health_request(target->host) ==
            "GET /api/health HTTP/1.0\r\nHost: " + target->host + "\r\nConnection: close\r\n\r\n");
  }
  return 0;
}
