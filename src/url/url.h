#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talvane::url {

// A URL parsed by the WHATWG URL Standard's basic URL parser.
class Url {
 public:
  // The URL serializer's output.
  std::string href() const;
};

// Parses `input` as an absolute URL, or against `base` when given; nothing
// on failure.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

}  // namespace talvane::url
