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

// The address as the window and the browser are given it: an IPv6 literal
// that the health check reads without brackets ("http://::1:8765") is put in
// them, as a web address must have it; every other address as it is.
std::string shown_address(std::string_view address);

// Why no health probe of `address` can ever answer yes, judged from the text
// alone (no name is looked up); nothing when one might.
std::optional<std::string> why_never_healthy(std::string_view address);

// "VORN_URL is "{address}", with which no health check can succeed:
// {reason}", the address on one line with its control characters escaped.
std::string unusable_address_text(std::string_view address, std::string_view reason);

// That text when VORN_URL is set to an address that can never pass the
// health check; nothing when VORN_URL is unset or might work.
std::optional<std::string> unusable_address_line(const os::System& system);

}  // namespace talvane
