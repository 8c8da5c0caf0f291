/*
 * Opens TCP connections with a time limit and moves bytes over them with blocking calls. An
 * address comes from one of the builders or from the resolver and goes to connect; the resulting
 * stream owns the descriptor until it is moved from or destroyed, and -1 marks a stream that owns
 * none. Waits cut short by a signal are measured against a steady-clock deadline. Failures come
 * back as empty results, false or zero bytes, without an error code.
 */
#include "os/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "os/sockaddr.h"

namespace talvane::os {
namespace {

using Clock = std::chrono::steady_clock;

// Rounds up, so 2.3 ms left gives 3: rounding down would turn the last part of a millisecond into
// 0 and end the wait early. A passed deadline gives 0, since poll takes a negative timeout as no
// limit.
int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for the connect begun on `fd` to finish; a poll cut short by a signal
// waits on only for the time that is left.
bool await_connected(int fd, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  pollfd entry{fd, POLLOUT, 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, milliseconds_until(deadline));
    if (ready > 0) break;
    if (ready == 0 || errno != EINTR) return false;
  }
  // The socket also turns writable when the connect fails, so only SO_ERROR tells success from,
  // say, a refused connection.
  int error = 0;
  socklen_t length = sizeof error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

bool make_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags != -1 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != -1;
}

// Splits the limit because tv_usec must stay below one million: 1500 ms becomes 1 s and 500000 us.
// A limit of zero gives a zero timeval, which SO_RCVTIMEO takes as no time limit.
timeval timeval_of(std::chrono::milliseconds limit) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
  timeval value{};
  value.tv_sec = static_cast<time_t>(seconds.count());
  value.tv_usec = static_cast<suseconds_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(limit - seconds).count());
  return value;
}

std::chrono::microseconds receive_timeout_of(int fd) {
  timeval value{};
  socklen_t length = sizeof value;
  if (::getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, &length) != 0) return {};
  return std::chrono::seconds(value.tv_sec) + std::chrono::microseconds(value.tv_usec);
}

int fd_of(std::intptr_t socket) { return static_cast<int>(socket); }

}  // namespace

SocketAddress ipv4_address(const std::array<std::uint8_t, 4>& octets, std::uint16_t port) {
  return ipv4_socket_address(octets, port);
}

std::optional<SocketAddress> ipv6_literal(const std::string& host, std::uint16_t port) {
  return ipv6_literal_address(host, port);
}

std::vector<SocketAddress> resolve_all(const std::string& host, std::uint16_t port) {
  std::vector<SocketAddress> addresses;
  if (!is_host_text(host)) return addresses;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return addresses;
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> results(found, &::freeaddrinfo);
  for (const addrinfo* info = results.get(); info != nullptr; info = info->ai_next) {
    // getaddrinfo was given no service, so its results carry no port and it is filled in here.
    // Results of other families are dropped.
    if (auto address = resolved_socket_address(*info, port)) addresses.push_back(*address);
  }
  return addresses;
}

std::optional<TcpStream> TcpStream::connect(const SocketAddress& address,
                                            std::chrono::milliseconds limit) {
  const int fd = ::socket(address.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd == -1) return std::nullopt;
  // The stream owns the descriptor from here on, so each failed return below closes it.
  TcpStream stream(fd);
  const auto* target = reinterpret_cast<const sockaddr*>(address.storage.data());
  const auto length = static_cast<socklen_t>(address.length);
  // An interrupted connect goes on in the background, as a pending one does.
  if (::connect(fd, target, length) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) return std::nullopt;
    if (!await_connected(fd, limit)) return std::nullopt;
  }
  if (!make_blocking(fd)) return std::nullopt;
  return stream;
}

// The -1 keeps the source's destructor from closing the descriptor that the new stream now owns.
TcpStream::TcpStream(TcpStream&& other) noexcept : socket_(other.socket_) { other.socket_ = -1; }

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
  if (this != &other) {
    if (socket_ != -1) ::close(fd_of(socket_));
    socket_ = other.socket_;
    other.socket_ = -1;
  }
  return *this;
}

TcpStream::~TcpStream() {
  if (socket_ != -1) ::close(fd_of(socket_));
}

void TcpStream::set_receive_timeout(std::chrono::milliseconds limit) {
  const timeval value = timeval_of(limit);
  (void)::setsockopt(fd_of(socket_), SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
}

bool TcpStream::send_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // With MSG_NOSIGNAL a send on a broken connection fails with EPIPE; otherwise SIGPIPE would by
    // default end the process.
    const ssize_t sent = ::send(fd_of(socket_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// A receive cut short by a signal starts again with only the rest of the
// time limit, so that signals cannot stretch the wait.
std::size_t TcpStream::receive_once(std::span<char> buffer) {
  const int fd = fd_of(socket_);
  const auto limit = receive_timeout_of(fd);
  const auto deadline = Clock::now() + limit;
  for (;;) {
    const ssize_t received = ::recv(fd, buffer.data(), buffer.size(), 0);
    // Zero also means that the peer has closed its side, so a caller cannot tell that from an
    // error.
    if (received >= 0) return static_cast<std::size_t>(received);
    if (errno != EINTR) return 0;
    if (limit.count() > 0) {
      const auto left = deadline - Clock::now();
      if (left.count() <= 0) return 0;
      set_receive_timeout(std::chrono::ceil<std::chrono::milliseconds>(left));
    }
  }
}

}  // namespace talvane::os
