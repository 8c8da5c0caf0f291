#include "server/probe_parts.h"

#include <cstddef>

#include "common/ascii.h"
#include "common/utf8.h"

namespace talvane::probe {
namespace {

constexpr std::string_view http_scheme = "http://";
constexpr std::uint16_t default_port = 80;

// Length of the Unicode white-space character at the start of `text`, or 0.
// `text` is valid UTF-8, and no lead byte below is ever a continuation byte,
// so matching bytes cannot start inside another character.
std::size_t white_space_length(std::string_view text) {
  static constexpr std::string_view multi_byte_spaces[] = {
      "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
      "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029",
      "\u202F", "\u205F", "\u3000"};
  const char first = text.front();
  if (first == ' ' || (first >= '\t' && first <= '\r')) return 1;
  for (std::string_view space : multi_byte_spaces) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

std::string_view skip_white_space(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = white_space_length(text);
    if (length == 0) break;
    text.remove_prefix(length);
  }
  return text;
}

std::string_view leading_word(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && white_space_length(text.substr(end)) == 0) ++end;
  return text.substr(0, end);
}

std::string_view second_word(std::string_view text) {
  text = skip_white_space(text);
  text.remove_prefix(leading_word(text).size());
  return leading_word(skip_white_space(text));
}

}  // namespace

std::optional<std::string_view> authority_of(std::string_view address) {
  if (!address.starts_with(http_scheme)) return std::nullopt;
  address.remove_prefix(http_scheme.size());
  return address.substr(0, address.find('/'));
}

std::optional<Target> parse_target(std::string_view address) {
  const auto found = authority_of(address);
  if (!found) return std::nullopt;
  const std::string_view authority = *found;
  // The colons of an IPv6 literal in brackets are its own.
  const std::size_t host_end = authority.starts_with('[') ? authority.find(']') : 0;
  if (host_end == std::string_view::npos) return std::nullopt;
  const std::size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos || colon < host_end)
    return Target{std::string(authority), default_port};
  const auto port = parse_port(authority.substr(colon + 1));
  if (!port) return std::nullopt;
  return Target{std::string(authority.substr(0, colon)), *port};
}

std::optional<std::string_view> inside_brackets(std::string_view host) {
  if (host.size() < 2 || !host.starts_with('[') || !host.ends_with(']')) return std::nullopt;
  return host.substr(1, host.size() - 2);
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (!ascii::is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::optional<std::array<std::uint8_t, 4>> parse_ipv4_literal(std::string_view host) {
  std::array<std::uint8_t, 4> octets{};
  for (std::size_t index = 0; index < octets.size(); ++index) {
    if (index > 0) {
      if (!host.starts_with('.')) return std::nullopt;
      host.remove_prefix(1);
    }
    std::size_t digits = 0;
    unsigned value = 0;
    while (digits < host.size() && digits < 4 && ascii::is_digit(host[digits])) {
      value = value * 10 + static_cast<unsigned>(host[digits] - '0');
      ++digits;
    }
    const bool leading_zero = digits > 1 && host.front() == '0';
    if (digits == 0 || digits > 3 || leading_zero || value > 255) return std::nullopt;
    octets[index] = static_cast<std::uint8_t>(value);
    host.remove_prefix(digits);
  }
  if (!host.empty()) return std::nullopt;
  return octets;
}

std::string health_request(std::string_view host) {
  std::string request = "GET /api/health HTTP/1.0\r\nHost: ";
  request += host;
  request += "\r\nConnection: close\r\n\r\n";
  return request;
}

bool is_healthy_reply(std::string_view received) {
  const std::string text = utf8::decode_lossy(received);
  return std::string_view(text).starts_with("HTTP/1.") && second_word(text) == "200";
}

}  // namespace talvane::probe
