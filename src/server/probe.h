#pragma once

#include <string>

namespace talvane {

// Asks Vorn Main's health endpoint at `address` whether it answers: one
// HTTP/1.0 GET of /api/health to the first address of the host, an 800 ms
// connect and one receive of at most 64 bytes within 3 s. Blocks the calling
// thread for the whole exchange; answers only yes or no.
bool probe_health(const std::string& address);

}  // namespace talvane
