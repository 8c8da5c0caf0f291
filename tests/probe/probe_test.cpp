#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "loopback_server.h"
#include "os/socket.h"
#include "server/address.h"
#include "server/probe.h"
#include "server/probe_parts.h"

namespace talvane {
namespace {

using namespace std::string_literals;
using namespace std::chrono_literals;
using testing::Listener;
using testing::loopback_url;
using testing::OneShotServer;
using Clock = std::chrono::steady_clock;

const std::string healthy_reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

std::string request_for(const std::string& host) {
  return "GET /api/health HTTP/1.0\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
}

Listener listen_ipv4() {
  auto listener = Listener::open(AF_INET);
  if (!listener) throw std::runtime_error("no loopback listener");
  return std::move(*listener);
}

// Stands in for the system resolver, which would send any name that is not in
// the hosts file to a name server off this machine.
struct RecordingResolver {
  std::vector<std::pair<std::string, std::uint16_t>> asked;
  std::vector<os::SocketAddress> answer;

  probe::Resolver resolver() {
    return [this](const std::string& host, std::uint16_t port) {
      asked.emplace_back(host, port);
      return answer;
    };
  }
};

std::chrono::milliseconds time_of(const std::function<void()>& run) {
  const auto start = Clock::now();
  run();
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

struct ReplyCase {
  const char* name;
  std::string reply;
  bool healthy;
};

TEST(ProbeHealth, JudgesTheFirstBytesOfTheServersReply) {
  const std::string padded_to_61_bytes = "HTTP/1.1" + std::string(53, ' ');
  const ReplyCase cases[] = {
      {"1.1 OK", healthy_reply, true},
      {"1.0 bare", "HTTP/1.0 200\r\n\r\n", true},
      {"several spaces", "HTTP/1.1     200 OK\r\n\r\n", true},
      {"long reply", "HTTP/1.1 200 OK\r\n" + std::string(4000, 'x'), true},
      {"200 ends at byte 64", padded_to_61_bytes + "200 OK", true},
      {"200 cut at byte 64", padded_to_61_bytes + " 200 OK", false},
      {"503", "HTTP/1.1 503 Service Unavailable\r\n\r\n", false},
      {"204", "HTTP/1.1 204 No Content\r\n\r\n", false},
      {"301", "HTTP/1.1 301 Moved Permanently\r\nLocation: /\r\n\r\n", false},
      {"HTTP/2", "HTTP/2 200\r\n\r\n", false},
      {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n", false},
      {"empty", "", false},
  };
  for (const auto& [name, reply, healthy] : cases) {
    OneShotServer server(listen_ipv4(), reply);
    EXPECT_EQ(probe_health(loopback_url(server.port())), healthy) << name;
    EXPECT_EQ(server.request(), request_for("127.0.0.1")) << name;
  }
}

TEST(ProbeHealth, ReadsOnlyTheFirstSegmentOfTheReply) {
  {
    OneShotServer split_after_version_slash(listen_ipv4(), "HTTP/", "1.1 200 OK\r\n\r\n");
    EXPECT_FALSE(probe_health(loopback_url(split_after_version_slash.port())));
  }
  // Held open: the status line alone is enough, the end of the reply is not
  // waited for.
  OneShotServer status_line_then_held(listen_ipv4(), "HTTP/1.1 200 OK\r\n", "\r\n");
  EXPECT_LT(time_of([&] { EXPECT_TRUE(probe_health(loopback_url(status_line_then_held.port()))); }),
            2s);
}

TEST(ProbeHealth, SendsTheHostAsWrittenWithoutPortOrPath) {
  for (const std::string suffix : {"/ui?x=1", "/", "/api/health?probe#frag"}) {
    OneShotServer server(listen_ipv4(), healthy_reply);
    EXPECT_TRUE(probe_health(loopback_url(server.port(), suffix))) << suffix;
    EXPECT_EQ(server.request(), request_for("127.0.0.1")) << suffix;
  }
  OneShotServer plus_port(listen_ipv4(), healthy_reply);
  EXPECT_TRUE(probe_health("http://127.0.0.1:+" + std::to_string(plus_port.port())));
}

TEST(ProbeHealth, DefaultAddressProbes127001Port8765) {
  auto listener = Listener::open(AF_INET, 8765);
  if (!listener) GTEST_SKIP() << "127.0.0.1:8765 is taken on this machine";
  OneShotServer server(std::move(*listener), healthy_reply);
  EXPECT_TRUE(probe_health(default_server_address));
  const std::string request = server.request();
  EXPECT_EQ(request, request_for("127.0.0.1"));
  EXPECT_EQ(request.size(), 64u);
}

TEST(ProbeHealth, SilentServerAnswersNoAfterTheReceiveLimit) {
  OneShotServer silent(listen_ipv4(), "", "");
  const auto elapsed = time_of([&] { EXPECT_FALSE(probe_health(loopback_url(silent.port()))); });
  EXPECT_EQ(silent.request(), request_for("127.0.0.1"));
  EXPECT_GE(elapsed, 2900ms);
  EXPECT_LT(elapsed, 8s);
}

TEST(ProbeHealth, NothingListeningAnswersNoAtOnce) {
  auto refused = Listener::bound_only(AF_INET);
  ASSERT_TRUE(refused);
  const auto elapsed = time_of([&] { EXPECT_FALSE(probe_health(loopback_url(refused->port()))); });
  EXPECT_LT(elapsed, 800ms);
}

// Connects that complete fill the listener's queue; once one stays pending,
// the next connect waits for an answer that never comes.
std::vector<int> fill_accept_queue(const Listener& listener, bool& full) {
  std::vector<int> clients;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(listener.port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  full = false;
  while (!full && clients.size() < 64) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd == -1) break;
    clients.push_back(fd);
    (void)::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    pollfd entry{fd, POLLOUT, 0};
    full = ::poll(&entry, 1, 300) == 0;
  }
  return clients;
}

TEST(ProbeHealth, ConnectGivesUpAfterItsLimit) {
  auto listener = Listener::open(AF_INET, 0, 0);
  ASSERT_TRUE(listener);
  bool full = false;
  const std::vector<int> clients = fill_accept_queue(*listener, full);
  const std::unique_ptr<const std::vector<int>, void (*)(const std::vector<int>*)> closer(
      &clients, [](const std::vector<int>* fds) {
        for (int fd : *fds) ::close(fd);
      });
  if (!full) GTEST_SKIP() << "this network stack completes connects beyond the backlog";

  const auto elapsed = time_of([&] { EXPECT_FALSE(probe_health(loopback_url(listener->port()))); });
  EXPECT_GE(elapsed, 750ms);
  EXPECT_LT(elapsed, 3s);
}

// The limit is one for all of a host's addresses: one that never answers
// leaves no time for the next, so a probe cannot take 800 ms per address.
TEST(ProbeHealth, AllAddressesShareOneConnectLimit) {
  auto stalled = Listener::open(AF_INET, 0, 0);
  ASSERT_TRUE(stalled);
  bool full = false;
  const std::vector<int> clients = fill_accept_queue(*stalled, full);
  const std::unique_ptr<const std::vector<int>, void (*)(const std::vector<int>*)> closer(
      &clients, [](const std::vector<int>* fds) {
        for (int fd : *fds) ::close(fd);
      });
  if (!full) GTEST_SKIP() << "this network stack completes connects beyond the backlog";

  OneShotServer healthy(listen_ipv4(), healthy_reply);
  RecordingResolver names;
  names.answer = {os::ipv4_address({127, 0, 0, 1}, stalled->port()),
                  os::ipv4_address({127, 0, 0, 1}, healthy.port())};
  const auto elapsed = time_of(
      [&] { EXPECT_FALSE(probe::probe_health_using("http://localhost:1", names.resolver())); });
  EXPECT_GE(elapsed, 750ms);
  healthy.release();
  EXPECT_EQ(healthy.request(), "");
}

TEST(ProbeHealth, Ipv6LiteralWithoutBracketsOnly) {
  auto listener = Listener::open(AF_INET6);
  if (!listener) GTEST_SKIP() << "no IPv6 loopback here";
  const std::string port = std::to_string(listener->port());
  OneShotServer server(std::move(*listener), healthy_reply);

  RecordingResolver names;
  EXPECT_FALSE(probe::probe_health_using("http://[::1]:" + port, names.resolver()));
  ASSERT_EQ(names.asked.size(), 1u);
  EXPECT_EQ(names.asked[0].first, "[::1]");

  EXPECT_TRUE(probe_health("http://::1:" + port));
  EXPECT_EQ(server.request(), request_for("::1"));
}

// A server on 127.0.0.1 only, and nothing on the same port of ::1.
struct Ipv4OnlyServer {
  std::optional<Listener> refused_on_ipv6;
  std::optional<OneShotServer> server;

  Ipv4OnlyServer() {
    for (int attempt = 0; attempt < 20 && !server; ++attempt) {
      refused_on_ipv6.reset();
      auto bound = Listener::bound_only(AF_INET6);
      if (!bound) return;
      refused_on_ipv6.emplace(std::move(*bound));
      if (auto listener = Listener::open(AF_INET, refused_on_ipv6->port())) {
        server.emplace(std::move(*listener), healthy_reply);
      }
    }
  }
  std::uint16_t port() const { return refused_on_ipv6->port(); }
  os::SocketAddress ipv4() const { return os::ipv4_address({127, 0, 0, 1}, port()); }
  os::SocketAddress ipv6() const { return *os::ipv6_literal("::1", port()); }
};

TEST(ProbeHealth, TriesEachResolvedAddressUntilOneConnects) {
  Ipv4OnlyServer listening;
  if (!listening.server) GTEST_SKIP() << "no IPv6 loopback, or no port free on both families";
  const std::string address = "http://localhost:" + std::to_string(listening.port());
  const std::pair<const char*, std::vector<os::SocketAddress>> orders[] = {
      {"::1 first", {listening.ipv6(), listening.ipv4()}},
      {"127.0.0.1 first", {listening.ipv4(), listening.ipv6()}},
  };
  for (const auto& [name, order] : orders) {
    RecordingResolver names;
    names.answer = order;
    EXPECT_TRUE(probe::probe_health_using(address, names.resolver())) << name;
    ASSERT_EQ(names.asked.size(), 1u) << name;
    EXPECT_EQ(names.asked[0], (std::pair<std::string, std::uint16_t>{"localhost", listening.port()}))
        << name;
    EXPECT_EQ(listening.server->request(), request_for("localhost")) << name;
    listening.server.reset();
    auto again = Listener::open(AF_INET, listening.port());
    ASSERT_TRUE(again) << "the port was taken meanwhile";
    listening.server.emplace(std::move(*again), healthy_reply);
  }
  RecordingResolver only_ipv6;
  only_ipv6.answer = {listening.ipv6()};
  EXPECT_FALSE(probe::probe_health_using(address, only_ipv6.resolver()));
}

// Once a connect succeeds, that server's answer is the probe's, even when a
// later address would have answered yes.
TEST(ProbeHealth, TheFirstConnectedServerDecides) {
  OneShotServer unhealthy(listen_ipv4(), "HTTP/1.1 503 Service Unavailable\r\n\r\n");
  OneShotServer healthy(listen_ipv4(), healthy_reply);
  RecordingResolver names;
  names.answer = {os::ipv4_address({127, 0, 0, 1}, unhealthy.port()),
                  os::ipv4_address({127, 0, 0, 1}, healthy.port())};
  EXPECT_FALSE(probe::probe_health_using("http://localhost:1", names.resolver()));
  EXPECT_EQ(unhealthy.request(), request_for("localhost"));
  healthy.release();
  EXPECT_EQ(healthy.request(), "");
}

// The hosts file of most systems names ::1 for localhost as well, often first.
TEST(ProbeHealth, LocalhostThroughTheSystemResolverFindsAnIpv4OnlyServer) {
  ASSERT_FALSE(os::resolve_all("localhost", 0).empty()) << "localhost does not resolve";
  Ipv4OnlyServer listening;
  if (!listening.server) GTEST_SKIP() << "no IPv6 loopback, or no port free on both families";
  EXPECT_TRUE(probe_health("http://localhost:" + std::to_string(listening.port())));
  EXPECT_EQ(listening.server->request(), request_for("localhost"));
}

TEST(ProbeHealth, HostWithANulIsNoEvenWhenItsPrefixAnswers) {
  OneShotServer server(listen_ipv4(), healthy_reply);
  const std::string port = std::to_string(server.port());
  for (const std::string& address :
       {"http://127.0.0.1\0:"s + port, "http://::1\0:"s + port, "http://localhost\0x:"s + port}) {
    RecordingResolver names;
    names.answer = {os::ipv4_address({127, 0, 0, 1}, server.port())};
    EXPECT_FALSE(probe::probe_health_using(address, names.resolver()));
    EXPECT_TRUE(names.asked.empty());
    EXPECT_FALSE(probe_health(address));
  }
  server.release();
  EXPECT_EQ(server.request(), "");
}

struct BadInputCase {
  const char* name;
  std::string address;  // "{port}" stands for a live healthy server's port
  std::optional<std::string> resolved_host;
  bool healthy;
};

std::string with_port(std::string address, std::uint16_t port) {
  const std::size_t at = address.find("{port}");
  if (at != std::string::npos) address.replace(at, 6, std::to_string(port));
  return address;
}

TEST(ProbeHealth, HostileAddressesAreAPlainNo) {
  const std::string megabyte(1 << 20, 'a');
  const BadInputCase cases[] = {
      {"empty", "", std::nullopt, false},
      {"megabyte host", "http://" + megabyte, megabyte, false},
      {"megabyte host with port", "http://" + megabyte + ":{port}", megabyte, false},
      {"megabyte port", "http://127.0.0.1:" + std::string(1 << 20, '7'), std::nullopt, false},
      {"megabyte path", "http://127.0.0.1:{port}/" + megabyte, std::nullopt, true},
      {"invalid UTF-8 host", "http://\xff\xfe\xc0:{port}", "\xff\xfe\xc0", false},
      {"invalid UTF-8 path", "http://127.0.0.1:{port}/\xff\xed\xa0\x80", std::nullopt, true},
      {"invalid UTF-8 after port", "http://127.0.0.1:{port}\xff", std::nullopt, false},
      {"CR LF in host", "http://127.0.0.1\r\nX-Extra: 1:{port}", "127.0.0.1\r\nX-Extra: 1", false},
      {"control characters in path", "http://127.0.0.1:{port}/\x01\x7f\x1b[2J", std::nullopt, true},
      {"tab before port", "http://127.0.0.1:\t{port}", std::nullopt, false},
  };
  for (const auto& [name, address, resolved_host, healthy] : cases) {
    OneShotServer server(listen_ipv4(), healthy_reply);
    RecordingResolver names;
    EXPECT_EQ(probe::probe_health_using(with_port(address, server.port()), names.resolver()),
              healthy)
        << name;
    if (resolved_host) {
      ASSERT_EQ(names.asked.size(), 1u) << name;
      EXPECT_EQ(names.asked[0].first, *resolved_host) << name;
    } else {
      EXPECT_TRUE(names.asked.empty()) << name;
    }
  }
}

TEST(ProbeHealth, ClosesItsSocketOnEveryPath) {
  auto refused = Listener::bound_only(AF_INET);
  ASSERT_TRUE(refused);
  const std::size_t before = testing::open_descriptor_count();
  for (const std::string& reply : {healthy_reply, "HTTP/1.1 503 x\r\n\r\n"s, ""s}) {
    OneShotServer server(listen_ipv4(), reply);
    (void)probe_health(loopback_url(server.port()));
  }
  EXPECT_FALSE(probe_health(loopback_url(refused->port())));
  EXPECT_FALSE(probe_health("http://127.0.0.1:99999"));
  EXPECT_EQ(testing::open_descriptor_count(), before);
}

}  // namespace
}  // namespace talvane
