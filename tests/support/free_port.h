#pragma once

// For the tests that start a server of their own on loopback.

#include <cstdint>

namespace talvane::testing {

// A loopback port that this process has to itself until it ends, with
// nothing bound to it when it is handed out; 0 when none is left. It lies
// outside the range the system picks from for port 0 and for the own end
// of an outgoing connection, and is claimed among the tests, natively and
// under Wine, so no other test, and no run beside this one, gets it.
std::uint16_t free_loopback_port();

}  // namespace talvane::testing
