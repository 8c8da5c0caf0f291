#include "server/probe.h"

#include <array>
#include <chrono>

#include "os/socket.h"
#include "server/probe_parts.h"

namespace talvane {
namespace probe {
namespace {

constexpr std::chrono::milliseconds connect_limit{800};
constexpr std::chrono::milliseconds receive_limit{3000};
constexpr std::size_t reply_bytes_examined = 64;

// A NUL would cut the name short on its way into the C interfaces below, and
// the probe would ask for another host than the one written.
std::optional<os::SocketAddress> first_address(const Target& target, const Resolver& resolve) {
  if (target.host.find('\0') != std::string::npos) return std::nullopt;
  if (auto octets = parse_ipv4_literal(target.host)) return os::ipv4_address(*octets, target.port);
  if (auto address = os::ipv6_literal(target.host, target.port)) return address;
  return resolve(target.host, target.port);
}

}  // namespace

bool probe_health_using(std::string_view address, const Resolver& resolve) {
  const auto target = parse_target(address);
  if (!target) return false;
  const auto socket_address = first_address(*target, resolve);
  if (!socket_address) return false;
  auto stream = os::TcpStream::connect(*socket_address, connect_limit);
  if (!stream) return false;
  stream->set_receive_timeout(receive_limit);
  if (!stream->send_all(health_request(target->host))) return false;
  std::array<char, reply_bytes_examined> reply{};
  const std::size_t received = stream->receive_once(reply);
  return is_healthy_reply(std::string_view(reply.data(), received));
}

}  // namespace probe

bool probe_health(const std::string& address) {
  return probe::probe_health_using(address, os::resolve_first);
}

}  // namespace talvane
