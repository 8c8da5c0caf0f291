/*
 * Checks the health probe against real loopback sockets, with one case per reply, refusal or
 * silence that it has to tell apart. A small server thread takes a single connection, records the
 * request and sends a scripted reply, while the test thread calls the probe with the server's
 * port. The two threads share the recorded request and two flags under one mutex. A server that
 * holds back part of its reply waits for a release, which the test gives only after the probe has
 * returned. The last tests cover address order and name parsing without that exchange or with a
 * fixed resolver.
 */
#include "server/probe.h"
#include "server/probe_parts.h"

#include "os/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace talvane {
namespace {

using namespace std::chrono_literals;

// One connection on a loopback listener of its own, served on a thread:
// reads the request up to its blank line, sends `first` and closes. Given
// `rest`, it holds the connection until released and sends that then, so
// that what the probe sees in its one receive does not depend on timing.
class OneConnectionServer {
 public:
  // Leaves port() at 0 and starts no thread when the listener can't be set up, so a test has to
  // check the port before probing.
  OneConnectionServer(int family, std::string first, std::optional<std::string> rest = {})
      : first_(std::move(first)), rest_(std::move(rest)) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(family, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_storage address{};
    int length = 0;
    if (family == AF_INET) {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
      v4->sin_family = AF_INET;
      v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof *v4;
    } else {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
      v6->sin6_family = AF_INET6;
      v6->sin6_addr = in6addr_loopback;
      length = sizeof *v6;
    }
    // The address still has port 0 at bind, which lets the system pick a free one; getsockname
    // then overwrites the address with the port chosen.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                    : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    thread_ = std::thread([this] { serve(); });
  }

  // Releasing first wakes a serve() that is holding its connection, or the join would wait
  // forever. The join also needs a client to have connected, since serve() starts in a blocking
  // accept.
  ~OneConnectionServer() {
    release();
    if (thread_.joinable()) thread_.join();
    closesocket(listener_);
  }

  std::uint16_t port() const { return port_; }

  void release() {
    {
      std::lock_guard guard(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

  // Waits up to 10 seconds for the request to be recorded and returns an empty string if it
  // wasn't. It works before release(), because serve() sets served_ ahead of its wait.
  std::string request() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [this] { return served_; });
    return request_;
  }

 private:
  void serve() {
    const SOCKET connection = accept(listener_, nullptr, nullptr);
    if (connection == INVALID_SOCKET) return;
    std::string received;
    char buffer[512];
    // The request may arrive in pieces, so they are collected until the blank line; a close or an
    // error ends the loop with what came so far.
    while (received.find("\r\n\r\n") == std::string::npos) {
      const int got = recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      received.append(buffer, static_cast<std::size_t>(got));
    }
    send(connection, first_.data(), static_cast<int>(first_.size()), 0);
    std::unique_lock lock(mutex_);
    request_ = received;
    served_ = true;
    changed_.notify_all();
    // An empty rest_ still counts as given: the connection stays open and silent, whereas no rest_
    // closes it at once. The wait gives up the mutex, so release() can set the flag.
    if (rest_) {
      changed_.wait(lock, [this] { return released_; });
      send(connection, rest_->data(), static_cast<int>(rest_->size()), 0);
    }
    closesocket(connection);
  }

  std::string first_;
  std::optional<std::string> rest_;
  SOCKET listener_ = INVALID_SOCKET;
  std::uint16_t port_ = 0;
  // Guards released_, served_ and request_. The other values serve() reads are set before its
  // thread starts.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
  bool served_ = false;
  std::string request_;
  std::thread thread_;
};

std::string url(int family, std::uint16_t port, const std::string& suffix = {}) {
  return (family == AF_INET ? "http://127.0.0.1:" : "http://::1:") + std::to_string(port) + suffix;
}

TEST(WindowsProbe, JudgesTheFirstSegmentOfTheReply) {
  struct Case {
    const char* label;
    int family;
    std::string first;
    std::optional<std::string> rest;
    bool healthy;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK", AF_INET, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", {}, true},
      {"HTTP/1.0 200", AF_INET, "HTTP/1.0 200\r\n\r\n", {}, true},
      {"several spaces", AF_INET, "HTTP/1.1     200 OK\r\n\r\n", {}, true},
      {"over IPv6", AF_INET6, "HTTP/1.1 200 OK\r\n\r\n", {}, true},
      {"503", AF_INET, "HTTP/1.1 503 Service Unavailable\r\n\r\n", {}, false},
      {"204", AF_INET, "HTTP/1.1 204 No Content\r\n\r\n", {}, false},
      {"301", AF_INET, "HTTP/1.1 301 Moved Permanently\r\n\r\n", {}, false},
      {"HTTP/2", AF_INET, "HTTP/2 200\r\n\r\n", {}, false},
      {"empty reply", AF_INET, "", {}, false},
      {"first segment of 5 bytes", AF_INET, "HTTP/", "1.1 200 OK\r\n\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    OneConnectionServer server(c.family, c.first, c.rest);
    ASSERT_NE(server.port(), 0) << WSAGetLastError();
    const bool healthy = probe_health(url(c.family, server.port()));
    // Released only after the verdict: sent sooner, the rest could join "HTTP/" in one receive and
    // make a healthy 200.
    server.release();
    EXPECT_EQ(healthy, c.healthy);
  }
}

// The path and query are dropped from the request, and the Host header carries no port.
TEST(WindowsProbe, SendsTheHealthRequestWhateverTheAddressPath) {
  OneConnectionServer server(AF_INET, "HTTP/1.1 200 OK\r\n\r\n");
  ASSERT_NE(server.port(), 0);
  EXPECT_TRUE(probe_health(url(AF_INET, server.port(), "/ui?x=1")));
  EXPECT_EQ(server.request(),
            "GET /api/health HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

// Winsock takes the receive limit in milliseconds, not as a timeval: set the
// POSIX way it would be 3 ms or forever, and this would answer or hang.
TEST(WindowsProbe, SilentServerIsNoAfterTheReceiveLimit) {
  // The empty second string keeps the connection open, so the probe meets silence and not a close.
  OneConnectionServer server(AF_INET, "", "");
  ASSERT_NE(server.port(), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(probe_health(url(AF_INET, server.port())));
  const auto waited = std::chrono::steady_clock::now() - start;
  // Shows that the request got through, so the time was spent waiting for the reply and not
  // connecting.
  EXPECT_EQ(server.request().substr(0, 24), "GET /api/health HTTP/1.0");
  EXPECT_GE(waited, 2500ms);
}

TEST(WindowsProbe, NothingListeningIsNo) {
  // No OneConnectionServer starts Winsock here, and socket() fails without it.
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  // Bound but not listening: the port is ours and refuses connections.
  const SOCKET bound = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  ASSERT_EQ(bind(bound, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(getsockname(bound, reinterpret_cast<sockaddr*>(&address), &length), 0);
  EXPECT_FALSE(probe_health(url(AF_INET, ntohs(address.sin_port))));
  // Closed after the probe, so that nobody else can listen on the port meanwhile.
  closesocket(bound);
}

// localhost often resolves to ::1 first while the server listens on
// 127.0.0.1 only; a refused connect must leave time for the next address.
TEST(WindowsProbe, TriesTheNextAddressWhenAConnectIsRefused) {
  for (const bool ipv6_first : {true, false}) {
    SCOPED_TRACE(ipv6_first ? "::1 first" : "127.0.0.1 first");
    // A new server each round, since it accepts one connection only.
    OneConnectionServer server(AF_INET, "HTTP/1.1 200 OK\r\n\r\n");
    ASSERT_NE(server.port(), 0);
    const auto ipv4 = os::ipv4_address({127, 0, 0, 1}, server.port());
    const auto ipv6 = os::ipv6_literal("::1", server.port());
    ASSERT_TRUE(ipv6.has_value());
    const std::vector<os::SocketAddress> order =
        ipv6_first ? std::vector{*ipv6, ipv4} : std::vector{ipv4, *ipv6};
    // Stands in for the name lookup, so the address order doesn't depend on the machine.
    const auto resolver = [&](const std::string&, std::uint16_t) { return order; };
    EXPECT_TRUE(probe::probe_health_using("http://localhost:" + std::to_string(server.port()),
                                          resolver));
    EXPECT_EQ(server.request(),
              "GET /api/health HTTP/1.0\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  }
}

TEST(WindowsProbe, LocalhostResolves) { EXPECT_FALSE(os::resolve_all("localhost", 80).empty()); }

// The s suffix keeps the bytes after the NUL; read as a C string, "::1\0junk" would shrink to the
// valid "::1".
TEST(WindowsProbe, AHostWithANulIsNoAddressAtAll) {
  using namespace std::string_literals;
  EXPECT_TRUE(os::ipv6_literal("::1"s, 80).has_value());
  EXPECT_FALSE(os::ipv6_literal("::1\0junk"s, 80).has_value());
  EXPECT_TRUE(os::resolve_all("127.0.0.1\0junk"s, 80).empty());
}

}  // namespace
}  // namespace talvane
