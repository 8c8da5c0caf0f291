#pragma once

// The system's socket addresses as a SocketAddress, for both backends: the
// sockaddr_in and sockaddr_in6 layouts and the address-info fields read here
// are the same on both systems, only the headers that declare them differ,
// so this comes after the backend's own socket headers.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "os/socket.h"

namespace talvane::os {

static_assert(sizeof(SocketAddress{}.storage) >= sizeof(sockaddr_in6));

template <class SockAddr>
SocketAddress socket_address_of(const SockAddr& address, int family) {
  SocketAddress result;
  std::memcpy(result.storage.data(), &address, sizeof address);
  result.length = sizeof address;
  result.family = family;
  return result;
}

inline SocketAddress ipv4_socket_address(const std::array<std::uint8_t, 4>& octets,
                                         std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  std::memcpy(&address.sin_addr, octets.data(), octets.size());
  return socket_address_of(address, AF_INET);
}

inline std::optional<SocketAddress> ipv6_literal_address(const std::string& host,
                                                         std::uint16_t port) {
  if (!is_host_text(host)) return std::nullopt;
  sockaddr_in6 address{};
  if (inet_pton(AF_INET6, host.c_str(), &address.sin6_addr) != 1) return std::nullopt;
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(port);
  return socket_address_of(address, AF_INET6);
}

// `AddrInfo` is addrinfo, or Windows' wide ADDRINFOW of the same fields.
template <class AddrInfo>
std::optional<SocketAddress> resolved_socket_address(const AddrInfo& info, std::uint16_t port) {
  if (info.ai_family == AF_INET && info.ai_addrlen >= sizeof(sockaddr_in)) {
    sockaddr_in address{};
    std::memcpy(&address, info.ai_addr, sizeof address);
    address.sin_port = htons(port);
    return socket_address_of(address, AF_INET);
  }
  if (info.ai_family == AF_INET6 && info.ai_addrlen >= sizeof(sockaddr_in6)) {
    sockaddr_in6 address{};
    std::memcpy(&address, info.ai_addr, sizeof address);
    address.sin6_port = htons(port);
    return socket_address_of(address, AF_INET6);
  }
  return std::nullopt;
}

}  // namespace talvane::os
