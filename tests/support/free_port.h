#pragma once

// For the tests that start a server of their own on loopback.

#include <cstdint>

#include "loopback_server.h"

namespace talvane::testing {

// A loopback port that nothing listens on once this returns.
inline std::uint16_t free_loopback_port() {
  const auto bound = Listener::bound_only(Family::ipv4);
  return bound ? bound->port() : 0;
}

}  // namespace talvane::testing
