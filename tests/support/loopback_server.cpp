#include "loopback_server.h"

#include <utility>

namespace talvane::testing {
namespace {

constexpr auto served_wait = std::chrono::seconds(10);

os::SocketAddress loopback_address(Family family, std::uint16_t port) {
  return family == Family::ipv4 ? os::ipv4_address({127, 0, 0, 1}, port)
                                : *os::ipv6_literal("::1", port);
}

}  // namespace

std::optional<Listener> Listener::open(Family family, std::uint16_t port, int backlog) {
  auto bound = bound_only(family, port);
  if (!bound) return std::nullopt;
  if (!listen_on(bound->socket_, backlog)) return std::nullopt;
  return bound;
}

std::optional<Listener> Listener::bound_only(Family family) { return bound_only(family, 0); }

std::optional<Listener> Listener::bound_only(Family family, std::uint16_t port) {
  std::uint16_t bound_port = 0;
  const TestSocket socket = bind_to(loopback_address(family, port), bound_port);
  if (socket == -1) return std::nullopt;
  return Listener(socket, bound_port);
}

Listener::Listener(Listener&& other) noexcept : socket_(other.socket_), port_(other.port_) {
  other.socket_ = -1;
}

Listener::~Listener() {
  if (socket_ != -1) close_socket(socket_);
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
  for (;;) {
    bool was_released = false;
    {
      std::lock_guard lock(mutex_);
      was_released = released_;
    }
    if (connection_waits(listener_.socket(), std::chrono::milliseconds(was_released ? 0 : 50)))
      break;
    if (was_released) {
      std::lock_guard lock(mutex_);
      served_ = true;
      changed_.notify_all();
      return;
    }
  }
  const TestSocket connection = accept_connection(listener_.socket());
  if (connection == -1) return;
  std::string request;
  char buffer[512];
  while (request.find("\r\n\r\n") == std::string::npos) {
    const std::ptrdiff_t received = receive_some(connection, buffer, sizeof buffer);
    if (received <= 0) break;
    request.append(buffer, static_cast<std::size_t>(received));
  }
  if (!first_.empty()) send_all(connection, first_);
  {
    std::unique_lock lock(mutex_);
    request_ = std::move(request);
    served_ = true;
    changed_.notify_all();
    if (rest_) changed_.wait(lock, [this] { return released_; });
  }
  if (rest_ && !rest_->empty()) send_all(connection, *rest_);
  close_socket(connection);
}

std::string loopback_url(std::uint16_t port, const std::string& suffix) {
  return "http://127.0.0.1:" + std::to_string(port) + suffix;
}

}  // namespace talvane::testing
