#include "os/socket.h"

// winsock2.h must come before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#include "os/sockaddr.h"
#include "os/win32/helpers.h"

namespace talvane::os {
namespace {

static_assert(sizeof(std::intptr_t) == sizeof(SOCKET));

constexpr std::intptr_t no_socket = static_cast<std::intptr_t>(INVALID_SOCKET);

// The library stays started until the process ends: sockets may be in use on
// any thread up to then.
void start_winsock() {
  static std::once_flag started;
  std::call_once(started, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

SOCKET native(std::intptr_t socket) { return static_cast<SOCKET>(socket); }

bool set_blocking(SOCKET socket, bool blocking) {
  u_long non_blocking = blocking ? 0 : 1;
  return ioctlsocket(socket, FIONBIO, &non_blocking) == 0;
}

// A failed connect shows in the exception set on Windows, not as writable.
bool await_connected(SOCKET socket, std::chrono::milliseconds limit) {
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(socket, &writable);
  FD_SET(socket, &failed);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
  timeval wait{static_cast<long>(seconds.count()),
                     static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                           limit - seconds)
                                           .count())};
  if (select(0, nullptr, &writable, &failed, &wait) <= 0) return false;
  if (FD_ISSET(socket, &failed) || !FD_ISSET(socket, &writable)) return false;
  int error = 0;
  int length = sizeof error;
  return getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) == 0 &&
         error == 0;
}

// Windows answers a reset to its SYN by sending the SYN again, twice, so a
// refused connect takes about two seconds instead of failing at once: the
// connect limit would be spent on one address with nothing listening, and the
// next address of the host never tried. Within that limit no SYN is ever
// retransmitted for a lost packet, so turning retransmission off loses
// nothing. Systems without the option keep their behaviour.
void fail_refused_connects_at_once(SOCKET socket) {
  TCP_INITIAL_RTO_PARAMETERS parameters{};
  parameters.Rtt = TCP_INITIAL_RTO_UNSPECIFIED_RTT;
  parameters.MaxSynRetransmissions = TCP_INITIAL_RTO_NO_SYN_RETRANSMISSIONS;
  DWORD returned = 0;
  (void)WSAIoctl(socket, SIO_TCP_INITIAL_RTO, &parameters, sizeof parameters, nullptr, 0,
                 &returned, nullptr, nullptr);
}

bool connect_within(SOCKET socket, const SocketAddress& address,
                    std::chrono::milliseconds limit) {
  if (!set_blocking(socket, false)) return false;
  fail_refused_connects_at_once(socket);
  const auto* target = reinterpret_cast<const sockaddr*>(address.storage.data());
  if (::connect(socket, target, static_cast<int>(address.length)) != 0) {
    if (WSAGetLastError() != WSAEWOULDBLOCK) return false;
    if (!await_connected(socket, limit)) return false;
  }
  return set_blocking(socket, true);
}

}  // namespace

SocketAddress ipv4_address(const std::array<std::uint8_t, 4>& octets, std::uint16_t port) {
  return ipv4_socket_address(octets, port);
}

std::optional<SocketAddress> ipv6_literal(const std::string& host, std::uint16_t port) {
  start_winsock();
  return ipv6_literal_address(host, port);
}

// The wide form of getaddrinfo: the narrow one reads the host in the ANSI
// code page, which would garble a UTF-8 name.
std::vector<SocketAddress> resolve_all(const std::string& host, std::uint16_t port) {
  std::vector<SocketAddress> addresses;
  if (!is_host_text(host)) return addresses;
  start_winsock();
  const auto wide_host = win32::widen(host);
  if (!wide_host) return addresses;
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOW* results = nullptr;
  if (GetAddrInfoW(wide_host->c_str(), nullptr, &hints, &results) != 0) return addresses;
  for (const ADDRINFOW* info = results; info; info = info->ai_next) {
    if (auto address = resolved_socket_address(*info, port)) addresses.push_back(*address);
  }
  FreeAddrInfoW(results);
  return addresses;
}

std::optional<TcpStream> TcpStream::connect(const SocketAddress& address,
                                            std::chrono::milliseconds limit) {
  start_winsock();
  // Overlapped, as socket() makes them: the receive time limit holds only
  // for such sockets.
  const SOCKET socket = WSASocketW(address.family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                   WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) return std::nullopt;
  TcpStream stream(static_cast<std::intptr_t>(socket));
  if (!connect_within(socket, address, limit)) return std::nullopt;
  return stream;
}

TcpStream::TcpStream(TcpStream&& other) noexcept : socket_(other.socket_) {
  other.socket_ = no_socket;
}

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
  if (this != &other) {
    if (socket_ != no_socket) closesocket(native(socket_));
    socket_ = other.socket_;
    other.socket_ = no_socket;
  }
  return *this;
}

TcpStream::~TcpStream() {
  if (socket_ != no_socket) closesocket(native(socket_));
}

void TcpStream::set_receive_timeout(std::chrono::milliseconds limit) {
  const DWORD milliseconds = static_cast<DWORD>(limit.count());
  setsockopt(native(socket_), SOL_SOCKET, SO_RCVTIMEO,
             reinterpret_cast<const char*>(&milliseconds), sizeof milliseconds);
}

bool TcpStream::send_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
    const int sent = send(native(socket_), bytes.data(), chunk, 0);
    if (sent == SOCKET_ERROR && WSAGetLastError() == WSAEINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::size_t TcpStream::receive_once(std::span<char> buffer) {
  const int size = static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX));
  const int received = recv(native(socket_), buffer.data(), size, 0);
  return received > 0 ? static_cast<std::size_t>(received) : 0;
}

}  // namespace talvane::os
