#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/socket.h"

// The steps of the health probe that need no socket, open to tests and fuzz
// targets, and the probe itself with the resolver handed in.
namespace talvane::probe {

// Where a probe connects: the host exactly as written in the address.
struct Target {
  std::string host;
  std::uint16_t port = 0;

  bool operator==(const Target&) const = default;
};

// The text after a lower-case "http://" up to the first "/"; nothing for
// another scheme.
std::optional<std::string_view> authority_of(std::string_view address);

// The authority split at its last ":" that follows the host, which may be an
// IPv6 literal in square brackets; nothing when the scheme or the port is not
// acceptable, or a "[" opens a host that no "]" closes.
std::optional<Target> parse_target(std::string_view address);

// The text between the brackets of a host written as "[...]"; nothing for
// any other host.
std::optional<std::string_view> inside_brackets(std::string_view host);

// An optional "+" and one or more ASCII digits, at most 65535.
std::optional<std::uint16_t> parse_port(std::string_view text);

// Four dot-separated decimal numbers from 0 to 255, none with a leading zero.
std::optional<std::array<std::uint8_t, 4>> parse_ipv4_literal(std::string_view host);

// The whole HTTP/1.0 request; its Host line names `host` without a port.
std::string health_request(std::string_view host);

// Whether the first bytes of a reply are a status line of HTTP/1.x whose
// second word, words being split by Unicode white space, is "200".
bool is_healthy_reply(std::string_view received);

// The host's addresses in the order in which they are tried.
using Resolver =
    std::function<std::vector<os::SocketAddress>(const std::string& host, std::uint16_t port)>;

// probe_health with the name lookup handed in; literal addresses never reach
// `resolve`.
bool probe_health_using(std::string_view address, const Resolver& resolve);

}  // namespace talvane::probe
