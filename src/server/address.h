#pragma once

#include <string>

#include "os/system.h"

namespace talvane {

inline constexpr const char* default_server_address = "http://127.0.0.1:8765";

// VORN_URL unchanged when it is set and valid Unicode (the empty text
// included), else the default address. Read anew on every call.
std::string server_url(const os::System& system);
std::string server_url();

}  // namespace talvane
