#pragma once

// The system's socket addresses as a SocketAddress, for both backends: the
// sockaddr_in and sockaddr_in6 layouts and the address-info fields read here
// are the same on both systems, only the headers that declare them differ,
// so this comes after the backend's own socket headers.

#include <cstdint>
#include <cstring>
#include <optional>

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
