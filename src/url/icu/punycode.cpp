/*
 * Emits the label's ASCII characters first, then encodes the others in ascending code point order.
 * Delta counts the insertion positions skipped since the last one and is written as a
 * variable-length base-36 number. After each number, adapt derives the bias that sets the next
 * one's digit thresholds.
 */
#include "url/icu/punycode.h"

#include <cstdint>
#include <limits>

namespace talvane::url {
namespace {

constexpr std::uint32_t base = 36;
constexpr std::uint32_t tmin = 1;
constexpr std::uint32_t tmax = 26;
constexpr std::uint32_t skew = 38;
constexpr std::uint32_t damp = 700;
constexpr std::uint32_t initial_bias = 72;
constexpr std::uint32_t initial_n = 0x80;

char encode_digit(std::uint32_t digit) {
  return static_cast<char>(digit < 26 ? 'a' + digit : '0' + (digit - 26));
}

std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first_time) {
  delta = first_time ? delta / damp : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  // Leaves delta at most 455, so the product below cannot overflow.
  while (delta > ((base - tmin) * tmax) / 2) {
    delta /= base - tmin;
    k += base;
  }
  return k + (base - tmin + 1) * delta / (delta + skew);
}

}  // namespace

std::optional<std::string> punycode_encode(std::u32string_view label) {
  constexpr std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
  std::string output;
  for (char32_t c : label) {
    if (c < 0x80) output.push_back(static_cast<char>(c));
  }
  const auto basic = static_cast<std::uint32_t>(output.size());
  std::uint32_t handled = basic;
  // An all-ASCII label also gets the delimiter: "abc" becomes "abc-".
  if (basic > 0) output.push_back('-');
  std::uint32_t n = initial_n;
  std::uint32_t delta = 0;
  std::uint32_t bias = initial_bias;
  while (handled < label.size()) {
    std::uint32_t m = max;
    for (char32_t c : label) {
      if (c >= n && c < m) m = c;
    }
    // Dividing tests the limit without overflowing the product itself.
    if (m - n > (max - delta) / (handled + 1)) return std::nullopt;
    delta += (m - n) * (handled + 1);
    n = m;
    for (char32_t c : label) {
      if (c < n && ++delta == 0) return std::nullopt;
      if (c != n) continue;
      // For U+00FC alone, delta is 124 and the digits 19, 3, 0 give "tda".
      std::uint32_t q = delta;
      for (std::uint32_t k = base;; k += base) {
        // Subtracts only when k exceeds bias, so t never wraps.
        const std::uint32_t t = k <= bias ? tmin : k >= bias + tmax ? tmax : k - bias;
        if (q < t) break;
        output.push_back(encode_digit(t + (q - t) % (base - t)));
        q = (q - t) / (base - t);
      }
      output.push_back(encode_digit(q));
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return output;
}

}  // namespace talvane::url
