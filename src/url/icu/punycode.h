#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talvane::url {

// The Punycode (RFC 3492) encoding of one label given as UTF-32, without
// the "xn--" prefix; nothing when the label does not fit the encoding's
// integers.
std::optional<std::string> punycode_encode(std::u32string_view label);

}  // namespace talvane::url
