// Parses arbitrary bytes as a URL, alone and against a base (the bytes
// before the first newline), and checks that every URL that comes out
// parses from its own serialization to the same serialization.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void check_round_trip(const talvane::url::Url& url) {
  const std::string href = url.href();
  require(href.starts_with(url.protocol()));
  const std::optional<talvane::url::Url> again = talvane::url::parse(href);
  require(again.has_value());
  require(again->href() == href);
  require(again->origin() == url.origin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto url = talvane::url::parse(text)) check_round_trip(*url);
  const std::size_t newline = text.find('\n');
  if (newline == std::string_view::npos) return 0;
  const auto base = talvane::url::parse(text.substr(0, newline));
  if (!base) return 0;
  if (const auto url = talvane::url::parse(text.substr(newline + 1), &*base)) check_round_trip(*url);
  return 0;
}
