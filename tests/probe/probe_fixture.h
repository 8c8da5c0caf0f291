#pragma once

// What the probe tests of both builds share: the loopback servers, the
// request the probe must send and a resolver that records what it is asked.

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "loopback_server.h"
#include "os/socket.h"
#include "server/probe.h"
#include "server/probe_parts.h"

namespace talvane {

using namespace std::string_literals;
using namespace std::chrono_literals;
using testing::Family;
using testing::Listener;
using testing::loopback_url;
using testing::OneShotServer;
using Clock = std::chrono::steady_clock;

inline const std::string healthy_reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

inline std::string request_for(const std::string& host) {
  return "GET /api/health HTTP/1.0\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
}

inline Listener listen_ipv4() {
  auto listener = Listener::open(Family::ipv4);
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

inline std::chrono::milliseconds time_of(const std::function<void()>& run) {
  const auto start = Clock::now();
  run();
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

}  // namespace talvane
