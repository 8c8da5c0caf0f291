#include "os/random.h"

#include <windows.h>
// After windows.h, which defines the types it uses.
#include <bcrypt.h>

#include <limits>

namespace talvane::os {

bool fill_random(std::span<std::uint8_t> bytes) {
  if (bytes.size() > std::numeric_limits<ULONG>::max()) return false;
  const NTSTATUS status = BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  return status >= 0;
}

}  // namespace talvane::os
