#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace talvane::testing {

// A listening TCP socket on a loopback address, port chosen by the kernel
// unless given.
class Listener {
 public:
  // Nothing when the address family is unavailable or the port is taken.
  static std::optional<Listener> open(int family, std::uint16_t port = 0, int backlog = 16);
  // Bound but not listening: connects to its port are refused, and no other
  // socket can take the port meanwhile.
  static std::optional<Listener> bound_only(int family);

  Listener(Listener&& other) noexcept;
  Listener& operator=(Listener&&) = delete;
  ~Listener();

  int fd() const { return fd_; }
  std::uint16_t port() const { return port_; }

 private:
  Listener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  int fd_;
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

// Entries in /proc/self/fd.
std::size_t open_descriptor_count();

}  // namespace talvane::testing
