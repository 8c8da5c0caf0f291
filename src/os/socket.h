#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talvane::os {

// A socket address of either family, in the platform's sockaddr layout.
struct SocketAddress {
  std::array<unsigned char, 128> storage{};
  std::size_t length = 0;
  int family = 0;
};

// A host with a NUL names no address: the system's C interfaces would read
// only the text before it and look up another host than the one written.
inline bool is_host_text(std::string_view host) {
  return host.find('\0') == std::string_view::npos;
}

SocketAddress ipv4_address(const std::array<std::uint8_t, 4>& octets, std::uint16_t port);

// `host` as a literal IPv6 address without brackets (inet_pton), or nothing.
std::optional<SocketAddress> ipv6_literal(const std::string& host, std::uint16_t port);

// The IPv4 and IPv6 results of the system resolver (getaddrinfo, stream
// sockets of any family) in its order; none on an error or no address.
std::vector<SocketAddress> resolve_all(const std::string& host, std::uint16_t port);

// A TCP connection whose socket is not inherited by child processes; closed
// when released.
class TcpStream {
 public:
  // A non-blocking connect that waits at most `limit` for the socket to turn
  // writable; a pending socket error counts as failure. The socket is
  // blocking again afterwards.
  static std::optional<TcpStream> connect(const SocketAddress& address,
                                          std::chrono::milliseconds limit);

  TcpStream(TcpStream&& other) noexcept;
  TcpStream& operator=(TcpStream&& other) noexcept;
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;
  ~TcpStream();

  // Failures are ignored.
  void set_receive_timeout(std::chrono::milliseconds limit);

  // Sends all of `bytes`, repeating partial and interrupted sends; false on an
  // error or a send that takes zero bytes.
  bool send_all(std::string_view bytes);

  // One receive into `buffer`; an error (the receive time limit included)
  // counts as zero bytes.
  std::size_t receive_once(std::span<char> buffer);

 private:
  explicit TcpStream(std::intptr_t socket) : socket_(socket) {}
  std::intptr_t socket_;
};

}  // namespace talvane::os
