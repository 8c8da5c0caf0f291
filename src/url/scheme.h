#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace talvane::url {

// ftp, file, http, https, ws and wss: the schemes the parser treats apart.
bool is_special_scheme(std::string_view scheme);

// The default port of a special scheme; nothing for file and for the rest.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace talvane::url
