#include "free_port.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "loopback_server.h"

namespace talvane::testing {
namespace {

// What the window tests' claim (port_claims.py) makes of `port`: whether it
// could have claimed it.
bool python_could_claim(std::uint16_t port) {
  const std::string command = std::string(PYTHON) + " -c 'import sys; sys.path.insert(0, \"" +
                              PORT_CLAIMS_FOLDER +
                              "\"); import port_claims; "
                              "sys.exit(0 if port_claims.claim(int(sys.argv[1])) is None else 3)' " +
                              std::to_string(port);
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3))
      << command;
  return WIFEXITED(status) && WEXITSTATUS(status) == 3;
}

TEST(FreeLoopbackPort, NeverAPortTheSystemHandsOutItselfNorVornMainsNorAPrivilegedOne) {
  std::ifstream range_file("/proc/sys/net/ipv4/ip_local_port_range");
  unsigned first = 0;
  unsigned last = 0;
  ASSERT_TRUE(range_file >> first >> last);
  std::set<std::uint16_t> seen;
  for (int i = 0; i < 50; ++i) {
    const std::uint16_t port = free_loopback_port();
    EXPECT_GT(port, 1024u);
    EXPECT_TRUE(port < first || port > last) << port << " within " << first << "-" << last;
    EXPECT_NE(port, 8765u);
    EXPECT_TRUE(seen.insert(port).second) << port << " handed out twice";
    // Free for the test's own server.
    EXPECT_TRUE(Listener::open(Family::ipv4, port).has_value()) << port;
  }
}

TEST(FreeLoopbackPort, TheWindowTestsCannotClaimAPortThisProcessHolds) {
  const std::uint16_t port = free_loopback_port();
  ASSERT_NE(port, 0u);
  EXPECT_FALSE(python_could_claim(port)) << port;
}

}  // namespace
}  // namespace talvane::testing
