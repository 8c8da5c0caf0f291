#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvane::url {

// The host parser; the host is appended to `output` serialized by the host
// serializer, since nothing else of a host is ever looked at. `input` is the
// raw text between the authority's end and the port, not percent-decoded.
// On failure (false) `output` holds some of the host.
bool parse_host(std::string_view input, bool is_opaque, std::string& output);

// The parts of the host parser that tests reach on their own.
std::optional<std::uint32_t> parse_ipv4(std::string_view input);
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input);
std::string serialize_ipv4(std::uint32_t address);
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address);

}  // namespace talvane::url
