#pragma once

#include <string>

namespace talvane {

// Asks Vorn Main's health endpoint at `address` whether it answers: one
// HTTP/1.0 GET of /api/health to the first of the host's addresses that takes
// a connect, all tried within 800 ms, and one receive of at most 64 bytes
// within 3 s, which alone decides; the rest of the reply is then read and
// dropped for at most 100 ms. Blocks the calling thread for the whole
// exchange; answers only yes or no.
bool probe_health(const std::string& address);

}  // namespace talvane
