// Windows code under Wine cannot take the Linux locks that keep the native
// tests' ports apart, and the Wine server owns every socket: the test
// emulator (tests/support/port_claims.py) claims a few ports natively for
// each test process, holds them while the process runs, and names them in
// TALVANE_TEST_PORTS, which are handed out here in turn.

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "free_port.h"

namespace talvane::testing {
namespace {

std::vector<std::uint16_t> claimed_ports() {
  std::vector<std::uint16_t> ports;
  const char* list = std::getenv("TALVANE_TEST_PORTS");
  std::istringstream in(list ? list : "");
  for (std::string text; std::getline(in, text, ',');) {
    std::uint16_t port = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), port).ec == std::errc{})
      ports.push_back(port);
  }
  return ports;
}

}  // namespace

std::uint16_t free_loopback_port() {
  static std::mutex mutex;
  static const std::vector<std::uint16_t> ports = claimed_ports();
  static std::size_t next = 0;
  std::lock_guard lock(mutex);
  if (next == ports.size()) {
    std::fprintf(stderr,
                 "free_loopback_port: no claimed port left in TALVANE_TEST_PORTS; run the test "
                 "through its emulator (ctest does), which claims them\n");
    return 0;
  }
  return ports[next++];
}

}  // namespace talvane::testing
