#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvane::url {

// The Punycode (RFC 3492) encoding of one label given as UTF-32, without
// the "xn--" prefix; nothing when the label does not fit the encoding's
// integers.
std::optional<std::string> punycode_encode(std::u32string_view label);

// The label that `encoded` (without "xn--") stands for; nothing when it is
// not valid Punycode or decodes to something other than Unicode scalar
// values.
std::optional<std::u32string> punycode_decode(std::string_view encoded);

// The labels of a domain, split at every "." (an empty one where two meet
// or at either end), as views into `domain`; both ways of processing a
// domain take its labels one by one to and from Punycode.
std::vector<std::u32string_view> split_labels(std::u32string_view domain);

}  // namespace talvane::url
