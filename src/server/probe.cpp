#include "server/probe.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <span>
#include <vector>

#include "os/socket.h"
#include "server/probe_parts.h"

namespace talvane {
namespace probe {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds connect_limit{800};
constexpr std::chrono::milliseconds receive_limit{3000};
constexpr std::size_t reply_bytes_examined = 64;
constexpr std::size_t reply_bytes_drained = 64 * 1024;
constexpr std::chrono::milliseconds drain_limit{100};

// Checked here too, since the resolver may be a test's own. A host that
// opens a bracket is an IPv6 literal in brackets or nothing, never a name to
// look up.
std::vector<os::SocketAddress> addresses_of(const Target& target, const Resolver& resolve) {
  if (!os::is_host_text(target.host)) return {};
  if (target.host.starts_with('[')) {
    const auto inside = inside_brackets(target.host);
    if (auto address = inside ? os::ipv6_literal(std::string(*inside), target.port) : std::nullopt)
      return {*address};
    return {};
  }
  if (auto octets = parse_ipv4_literal(target.host)) return {os::ipv4_address(*octets, target.port)};
  if (auto address = os::ipv6_literal(target.host, target.port)) return {*address};
  return resolve(target.host, target.port);
}

// A name such as localhost often resolves to ::1 first while the server
// listens on 127.0.0.1 only: the first address that takes the connection is
// the one asked, and the whole search keeps to one connect limit.
std::optional<os::TcpStream> connect_to_any(const std::vector<os::SocketAddress>& addresses) {
  const auto deadline = Clock::now() + connect_limit;
  for (const os::SocketAddress& address : addresses) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    if (auto stream = os::TcpStream::connect(address, left)) return stream;
  }
  return std::nullopt;
}

// Closing a socket with unread bytes makes the kernel reset the connection,
// and a server that sees the reset may log it as an error each time it is
// probed. What follows the examined bytes is read and dropped, up to the end,
// 64 KiB or 100 ms, so that the close is an orderly one for any short reply.
void drain_reply(os::TcpStream& stream) {
  const auto deadline = Clock::now() + drain_limit;
  std::array<char, 4096> sink{};
  std::size_t drained = 0;
  while (drained < reply_bytes_drained) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return;
    stream.set_receive_timeout(left);
    const std::size_t wanted = std::min(sink.size(), reply_bytes_drained - drained);
    const std::size_t received = stream.receive_once(std::span(sink.data(), wanted));
    if (received == 0) return;
    drained += received;
  }
}

}  // namespace

bool probe_health_using(std::string_view address, const Resolver& resolve) {
  const auto target = parse_target(address);
  if (!target) return false;
  auto stream = connect_to_any(addresses_of(*target, resolve));
  if (!stream) return false;
  stream->set_receive_timeout(receive_limit);
  if (!stream->send_all(health_request(target->host))) return false;
  std::array<char, reply_bytes_examined> reply{};
  const std::size_t received = stream->receive_once(reply);
  const bool healthy = is_healthy_reply(std::string_view(reply.data(), received));
  if (received > 0) drain_reply(*stream);
  return healthy;
}

}  // namespace probe

bool probe_health(const std::string& address) {
  return probe::probe_health_using(address, os::resolve_all);
}

}  // namespace talvane
