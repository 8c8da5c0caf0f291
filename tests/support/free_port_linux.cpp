// Port claims shared with tests/support/port_claims.py, so that the C++ and
// the Python tests exclude one another: one file per port in one folder,
// locked with flock(2) and held until the process ends.

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "free_port.h"

namespace talvane::testing {
namespace {

constexpr const char* claims_folder = "/tmp/talvane-test-ports";
constexpr unsigned first_port = 1025;
constexpr unsigned last_port = 65535;
// A real Vorn Main may serve its default port on this machine.
constexpr unsigned vorn_main_port = 8765;

struct PortRange {
  unsigned first;
  unsigned last;
};

std::optional<PortRange> ephemeral_range() {
  std::ifstream file("/proc/sys/net/ipv4/ip_local_port_range");
  PortRange range{};
  if (!(file >> range.first >> range.last)) return std::nullopt;
  return range;
}

bool nothing_bound_to(unsigned port) {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe == -1) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  // Without SO_REUSEADDR a port with connections still in TIME_WAIT counts
  // as taken too: it served another test a moment ago.
  const bool free = ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(probe);
  return free;
}

// The lock's descriptor stays open, never closed: the claim lasts as long
// as this process.
bool claim(unsigned port) {
  const std::string path = std::string(claims_folder) + "/" + std::to_string(port);
  const int lock = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  if (lock == -1) return false;
  if (::flock(lock, LOCK_EX | LOCK_NB) == 0 && nothing_bound_to(port)) return true;
  ::close(lock);
  return false;
}

}  // namespace

std::uint16_t free_loopback_port() {
  const auto ephemeral = ephemeral_range();
  if (!ephemeral) {
    std::fprintf(stderr, "free_loopback_port: the system's range of ports is unknown\n");
    return 0;
  }
  std::vector<unsigned> ports;
  for (unsigned port = first_port; port <= last_port; ++port)
    if ((port < ephemeral->first || port > ephemeral->last) && port != vorn_main_port)
      ports.push_back(port);
  ::mkdir(claims_folder, 0777);
  // A random start: a port that a test has just let go of is not handed
  // out again at once to a test that could meet what it left behind.
  std::random_device device;
  const std::size_t start =
      ports.empty() ? 0 : std::uniform_int_distribution<std::size_t>(0, ports.size() - 1)(device);
  for (std::size_t step = 0; step < ports.size(); ++step) {
    const unsigned port = ports[(start + step) % ports.size()];
    if (claim(port)) return static_cast<std::uint16_t>(port);
  }
  std::fprintf(stderr, "free_loopback_port: no port left to claim in %s\n", claims_folder);
  return 0;
}

}  // namespace talvane::testing
