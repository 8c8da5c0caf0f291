#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform.h"

namespace talvane::testing {

enum class Family { ipv4, ipv6 };

}  // namespace talvane::testing

namespace talvane::testing {

// A listening TCP socket on a loopback address, port chosen by the kernel
// unless given.
class Listener {
 public:
  // Nothing when the address family is unavailable or the port is taken.
  static std::optional<Listener> open(Family family, std::uint16_t port = 0, int backlog = 16);
  // Bound but not listening: connects to its port are refused, and no other
  // socket can take the port meanwhile.
  static std::optional<Listener> bound_only(Family family);

  Listener(Listener&& other) noexcept;
  Listener& operator=(Listener&&) = delete;
  ~Listener();

  TestSocket socket() const { return socket_; }
  std::uint16_t port() const { return port_; }

 private:
  static std::optional<Listener> bound_only(Family family, std::uint16_t port);
  Listener(TestSocket socket, std::uint16_t port) : socket_(socket), port_(port) {}
  TestSocket socket_;
  std::uint16_t port_;
};

// Serves one connection on a thread: reads the request up to its blank line,
// sends `first` and closes. With `rest_after_release` it instead holds the
// connection open until release() (or its end) and sends the rest then:
// sending it only once the probe has answered makes a split reply
// deterministic.
class OneShotServer {
 public:
  OneShotServer(Listener listener, std::string first,
                std::optional<std::string> rest_after_release = std::nullopt);
  ~OneShotServer();

  std::uint16_t port() const { return listener_.port(); }
  void release();
  // The request bytes as received, once the connection was served; empty
  // when nothing connected before release().
  std::string request();

 private:
  void serve();

  Listener listener_;
  std::string first_;
  std::optional<std::string> rest_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
  bool served_ = false;
  std::string request_;
  std::thread thread_;
};

// The address text of a loopback server, IPv4.
std::string loopback_url(std::uint16_t port, const std::string& suffix = {});

}  // namespace talvane::testing
