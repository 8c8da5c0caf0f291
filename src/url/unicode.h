#pragma once

#include <string>
#include <string_view>

namespace talvane::url {

bool is_ascii(std::string_view text);

// Whether `text` is well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view text);

// The WHATWG UTF-8 decode (without BOM) of arbitrary bytes, re-encoded:
// each maximal bad subsequence becomes U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace talvane::url
