#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "os/system.h"

namespace talvane {

inline constexpr const char* default_server_address = "http://127.0.0.1:8765";

// VORN_URL unchanged when it is set and valid Unicode (the empty text
// included), else the default address. Read anew on every call.
std::string server_url(const os::System& system);
std::string server_url();

// Why no health probe of `address` can ever answer yes, judged from the text
// alone (no name is looked up); nothing when one might.
std::optional<std::string> why_never_healthy(std::string_view address);

// The line that tells the user, at start, that the address VORN_URL sets can
// never pass the health check, and why; nothing when VORN_URL is unset or
// might work.
std::optional<std::string> unusable_address_line(const os::System& system);

}  // namespace talvane
