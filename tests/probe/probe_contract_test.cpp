// The health probe over the OS layer's real sockets, against loopback
// servers, in both builds (the Windows one under Wine).

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "probe_fixture.h"
#include "server/address.h"
#include "test_system.h"

namespace talvane {
namespace {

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

// Serves one reply, ends its side of the stream and reads on to the probe's
// close, noting whether that close was a reset: what a server that logs
// broken connections would log.
class ResetWatchingServer {
 public:
  explicit ResetWatchingServer(std::string reply)
      : listener_(listen_ipv4()),
        reply_(std::move(reply)),
        reset_(std::async(std::launch::async, [this] { return serve(); })) {}

  std::uint16_t port() const { return listener_.port(); }
  // Waits for the connection's end.
  bool was_reset() { return reset_.get(); }

 private:
  bool serve() {
    if (!testing::connection_waits(listener_.socket(), 10s)) return false;
    const testing::TestSocket connection = testing::accept_connection(listener_.socket());
    if (connection == -1) return false;
    std::string request;
    char buffer[512];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const std::ptrdiff_t received = testing::receive_some(connection, buffer, sizeof buffer);
      if (received <= 0) break;
      request.append(buffer, static_cast<std::size_t>(received));
    }
    testing::send_all(connection, reply_);
    testing::shutdown_sending(connection);
    std::ptrdiff_t received = 0;
    do {
      received = testing::receive_some(connection, buffer, sizeof buffer);
    } while (received > 0);
    testing::close_socket(connection);
    return received < 0;
  }

  Listener listener_;
  std::string reply_;
  std::future<bool> reset_;
};

// The verdict still comes from the first bytes alone, and the rest of the
// reply is read before the close, so that the server sees an orderly end.
TEST(ProbeHealth, ReadsTheRestOfTheReplyBeforeClosing) {
  const ReplyCase cases[] = {
      {"healthy with a page", "HTTP/1.1 200 OK\r\nContent-Length: 4000\r\n\r\n" +
                                  std::string(4000, 'x'),
       true},
      {"65 bytes", "HTTP/1.0 200 OK\r\n" + std::string(48, 'x'), true},
      {"503 with a page", "HTTP/1.1 503 Service Unavailable\r\n\r\n" + std::string(4000, 'x'),
       false},
      {"200 past byte 64", "HTTP/1.1" + std::string(60, ' ') + "200 OK\r\n\r\n", false},
  };
  for (const auto& [name, reply, healthy] : cases) {
    ResetWatchingServer server(reply);
    EXPECT_EQ(probe_health(loopback_url(server.port())), healthy) << name;
    EXPECT_FALSE(server.was_reset()) << name;
  }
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
  auto listener = Listener::open(Family::ipv4, 8765);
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
  auto refused = Listener::bound_only(Family::ipv4);
  ASSERT_TRUE(refused);
  const auto elapsed = time_of([&] { EXPECT_FALSE(probe_health(loopback_url(refused->port()))); });
  EXPECT_LT(elapsed, 800ms);
}

// In brackets, as a web address writes it, or without, as the check has
// always read it; either way the Host line has the host as written, and no
// name is looked up.
TEST(ProbeHealth, Ipv6LiteralsWithAndWithoutBrackets) {
  for (const auto& [host, request_host] :
       {std::pair{"[::1]", "[::1]"}, {"[0:0::1]", "[0:0::1]"}, {"::1", "::1"}}) {
    auto listener = Listener::open(Family::ipv6);
    if (!listener) GTEST_SKIP() << "no IPv6 loopback here";
    const std::string port = std::to_string(listener->port());
    OneShotServer server(std::move(*listener), healthy_reply);
    RecordingResolver names;
    EXPECT_TRUE(probe::probe_health_using("http://" + std::string(host) + ":" + port + "/ui",
                                          names.resolver()))
        << host;
    EXPECT_TRUE(names.asked.empty()) << host;
    EXPECT_EQ(server.request(), request_for(request_host)) << host;
  }
}

// A bracketed host is an IPv6 literal or nothing: never a name to look up.
TEST(ProbeHealth, BracketsAroundAnythingElseAnswerNoWithoutALookup) {
  OneShotServer server(listen_ipv4(), healthy_reply);
  const std::string port = std::to_string(server.port());
  for (const std::string& address :
       {"http://[127.0.0.1]:" + port, "http://[localhost]:" + port, "http://[]:" + port,
        "http://[::1]x:" + port, "http://[::1%lo]:" + port}) {
    RecordingResolver names;
    names.answer = {os::ipv4_address({127, 0, 0, 1}, server.port())};
    EXPECT_FALSE(probe::probe_health_using(address, names.resolver())) << address;
    EXPECT_TRUE(names.asked.empty()) << address;
  }
  server.release();
  EXPECT_EQ(server.request(), "");
}

// A server on 127.0.0.1 only, and nothing on the same port of ::1.
struct Ipv4OnlyServer {
  std::optional<Listener> refused_on_ipv6;
  std::optional<OneShotServer> server;

  Ipv4OnlyServer() {
    for (int attempt = 0; attempt < 20 && !server; ++attempt) {
      refused_on_ipv6.reset();
      auto bound = Listener::bound_only(Family::ipv6);
      if (!bound) return;
      refused_on_ipv6.emplace(std::move(*bound));
      if (auto listener = Listener::open(Family::ipv4, refused_on_ipv6->port())) {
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
    auto again = Listener::open(Family::ipv4, listening.port());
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

}  // namespace
}  // namespace talvane

namespace talvane {
namespace {

// What the text alone rules out agrees with the probe: each of these gets a
// no from a healthy server at its port, and the line at start says why.
TEST(NeverHealthy, AddressesThatNoProbeCanPassAreNamedWithTheirReason) {
  const std::string scheme =
      "it does not begin with \"http://\" (the check speaks plain HTTP, in lower case)";
  const std::string port = "its port, after the last \":\", is no number from 0 to 65535";
  const std::string bracket =
      "its square brackets do not enclose an IPv6 address that is the whole host, as in "
      "http://[::1]:8765";
  const std::string user =
      "it names a user before an \"@\", which the check would take as part of the host";
  const std::string space = "its host holds white space";
  const struct {
    std::string address;  // "{port}" stands for the healthy server's port
    std::string shown;
    std::string reason;
  } cases[] = {
      {"", "\"\"", "it is empty"},
      {"ftp://127.0.0.1:{port}", "\"ftp://127.0.0.1:{port}\"", scheme},
      {"https://127.0.0.1:{port}", "\"https://127.0.0.1:{port}\"", scheme},
      {"HTTP://127.0.0.1:{port}", "\"HTTP://127.0.0.1:{port}\"", scheme},
      {" http://127.0.0.1:{port}", "\" http://127.0.0.1:{port}\"", scheme},
      {"http://127.0.0.1:", "\"http://127.0.0.1:\"", port},
      {"http://localhost:abc", "\"http://localhost:abc\"", port},
      {"http://127.0.0.1:99999", "\"http://127.0.0.1:99999\"", port},
      {"http://127.0.0.1:{port}#top", "\"http://127.0.0.1:{port}#top\"", port},
      {"http://[127.0.0.1]:{port}", "\"http://[127.0.0.1]:{port}\"", bracket},
      {"http://[::1:{port}", "\"http://[::1:{port}\"", bracket},
      {"http://[::1]x:{port}", "\"http://[::1]x:{port}\"", bracket},
      {"http://127.0.0.[1]:{port}", "\"http://127.0.0.[1]:{port}\"", bracket},
      {"http://[::1]:x", "\"http://[::1]:x\"", port},
      {"http://user:pw@127.0.0.1:{port}", "\"http://user:pw@127.0.0.1:{port}\"", user},
      {"http://user@127.0.0.1", "\"http://user@127.0.0.1\"", user},
      {"http://127.0.0.1 :{port}", "\"http://127.0.0.1 :{port}\"", space},
      {"http://127.0.0.1\t", "\"http://127.0.0.1\\x09\"", space},
      {"http://local host:{port}/", "\"http://local host:{port}/\"", space},
      {"http://127.0.0.1\0:{port}"s, "\"http://127.0.0.1\\x00:{port}\"",
       "its host holds a NUL character"},
      {"http://127.0.0.1\n\"\\:x", "\"http://127.0.0.1\\x0a\\\"\\\\:x\"", port},
  };
  OneShotServer server(listen_ipv4(), healthy_reply);
  for (const auto& [address, shown, reason] : cases) {
    const std::string value = with_port(address, server.port());
    EXPECT_EQ(why_never_healthy(value), reason) << shown;
    EXPECT_FALSE(probe_health(value)) << shown;
    testing::TestSystem system;
    system.environment["VORN_URL"] = value;
    EXPECT_EQ(unusable_address_line(system),
              "VORN_URL is " + with_port(shown, server.port()) +
                  ", with which no health check can succeed: " + reason);
  }
  server.release();
  EXPECT_EQ(server.request(), "");
}

// Names are never looked up for this: one that does not resolve here may
// resolve where the user runs it.
TEST(NeverHealthy, AddressesThatMightAnswerAreNotNamed) {
  for (const std::string address :
       {"http://127.0.0.1:8765", "http://127.0.0.1", "http://127.0.0.1:9000/ui?x=1",
        "http://::1:8765", "http://[::1]:8765", "http://[::1]", "http://[fe80::1]:80/a b",
        "http://no-such-host.invalid:8765", "http://127.0.0.1:+8765", "http://127.0.0.1:8765/ ",
        "http://127.0.0.1:8765/@me", "http://127.0.0.1/ \t"}) {
    EXPECT_EQ(why_never_healthy(address), std::nullopt) << address;
    testing::TestSystem system;
    system.environment["VORN_URL"] = address;
    EXPECT_EQ(unusable_address_line(system), std::nullopt) << address;
  }
  EXPECT_EQ(unusable_address_line(testing::TestSystem{}), std::nullopt);
}

}  // namespace
}  // namespace talvane
