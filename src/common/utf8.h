#pragma once

#include <string>
#include <string_view>

// UTF-8 as the web reads it, for every component that takes text from
// outside: addresses, environment variables, a server's reply.
namespace talvane::utf8 {

bool is_ascii(std::string_view text);

// Whether `text` is well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid(std::string_view text);

// The WHATWG UTF-8 decode (without BOM) of arbitrary bytes, re-encoded:
// each maximal bad subsequence becomes U+FFFD.
std::string decode_lossy(std::string_view bytes);

}  // namespace talvane::utf8
