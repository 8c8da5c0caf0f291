#pragma once

#include <cstdint>
#include <span>

namespace talvane::os {

// Fills `bytes` from the system's cryptographic random source (getrandom,
// BCryptGenRandom with the system's preferred generator); false when the
// source fails, and then nothing in `bytes` may be used.
bool fill_random(std::span<std::uint8_t> bytes);

}  // namespace talvane::os
