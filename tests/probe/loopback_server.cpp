#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

namespace talvane::testing {
namespace {

constexpr auto served_wait = std::chrono::seconds(10);

std::optional<std::pair<int, std::uint16_t>> bind_loopback(int family, std::uint16_t port) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd == -1) return std::nullopt;
  const int on = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (family == AF_INET) {
    auto* address = reinterpret_cast<sockaddr_in*>(&storage);
    address->sin_family = AF_INET;
    address->sin_port = htons(port);
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof(sockaddr_in);
  } else {
    auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
    address->sin6_family = AF_INET6;
    address->sin6_port = htons(port);
    address->sin6_addr = in6addr_loopback;
    (void)::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    length = sizeof(sockaddr_in6);
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  const std::uint16_t bound = family == AF_INET
                                  ? ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port)
                                  : ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
  return std::pair{fd, bound};
}

}  // namespace

std::optional<Listener> Listener::open(int family, std::uint16_t port, int backlog) {
  auto bound = bind_loopback(family, port);
  if (!bound) return std::nullopt;
  if (::listen(bound->first, backlog) != 0) {
    ::close(bound->first);
    return std::nullopt;
  }
  return Listener(bound->first, bound->second);
}

std::optional<Listener> Listener::bound_only(int family) {
  auto bound = bind_loopback(family, 0);
  if (!bound) return std::nullopt;
  return Listener(bound->first, bound->second);
}

Listener::Listener(Listener&& other) noexcept : fd_(other.fd_), port_(other.port_) {
  other.fd_ = -1;
}

Listener::~Listener() {
  if (fd_ != -1) ::close(fd_);
}

OneShotServer::OneShotServer(Listener listener, std::string first,
                             std::optional<std::string> rest_after_release)
    : listener_(std::move(listener)),
      first_(std::move(first)),
      rest_(std::move(rest_after_release)),
      thread_([this] { serve(); }) {}

OneShotServer::~OneShotServer() {
  release();
  thread_.join();
}

void OneShotServer::release() {
  std::lock_guard lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

std::string OneShotServer::request() {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, served_wait, [this] { return served_; });
  return request_;
}

void OneShotServer::serve() {
  // Polling first lets a server that nobody connects to end with the test.
  // Once released it looks one last time, so that a connection made before
  // the release is still served and seen by request().
  pollfd waiting{listener_.fd(), POLLIN, 0};
  for (;;) {
    bool was_released = false;
    {
      std::lock_guard lock(mutex_);
      was_released = released_;
    }
    if (::poll(&waiting, 1, was_released ? 0 : 50) > 0) break;
    if (was_released) {
      std::lock_guard lock(mutex_);
      served_ = true;
      changed_.notify_all();
      return;
    }
  }
  const int connection = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
  if (connection == -1) return;
  const int on = 1;
  (void)::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  std::string request;
  char buffer[512];
  while (request.find("\r\n\r\n") == std::string::npos) {
    const ssize_t received = ::recv(connection, buffer, sizeof buffer, 0);
    if (received <= 0) break;
    request.append(buffer, static_cast<std::size_t>(received));
  }
  if (!first_.empty()) (void)::send(connection, first_.data(), first_.size(), MSG_NOSIGNAL);
  {
    std::unique_lock lock(mutex_);
    request_ = std::move(request);
    served_ = true;
    changed_.notify_all();
    if (rest_) changed_.wait(lock, [this] { return released_; });
  }
  if (rest_ && !rest_->empty()) (void)::send(connection, rest_->data(), rest_->size(), MSG_NOSIGNAL);
  ::close(connection);
}

std::string loopback_url(std::uint16_t port, const std::string& suffix) {
  return "http://127.0.0.1:" + std::to_string(port) + suffix;
}

std::size_t open_descriptor_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

}  // namespace talvane::testing
