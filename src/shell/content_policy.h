#pragma once

#include <string>
#include <string_view>

namespace talvane::shell {

// `policy` with "'nonce-<nonce>'" added to its style-src directive, so that
// the inline style carrying that nonce is allowed. A policy without style-src
// gets one that allows only the nonce.
std::string with_style_nonce(std::string_view policy, std::string_view nonce);

// `page` with every nonce placeholder replaced by `nonce`.
std::string fill_nonce(std::string_view page, std::string_view nonce);

}  // namespace talvane::shell
