/*
 * Converts one label between UTF-32 and Punycode, and cuts a domain into labels. Decoder and
 * encoder walk through the same states, a code point n, a count of insertion positions and a bias,
 * with n only rising from 0x80. After each non-ASCII code point both hand adapt the same delta and
 * length, so changing adapt, the digits or the threshold formula on one side alone breaks the
 * round trip.
 */
#include "url/punycode.h"

#include <cstdint>
#include <limits>
#include <string_view>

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

// Returns the bias for the next delta; `points` counts the code point just handled. The first
// delta is damped harder: 745 with 6 points gives 745 / 700 = 1, then 36 * 1 / 39 = 0.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first_time) {
  delta = first_time ? delta / damp : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  while (delta > ((base - tmin) * tmax) / 2) {
    delta /= base - tmin;
    k += base;
  }
  return k + (base - tmin + 1) * delta / (delta + skew);
}

// The digit's value, or `base` for a byte that is no digit.
std::uint32_t decode_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0') + 26;
  if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a');
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A');
  return base;
}

bool is_scalar_value(std::uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

}  // namespace

std::optional<std::u32string> punycode_decode(std::string_view encoded) {
  constexpr std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
  std::u32string output;
  // The last delimiter ends the basic code points, and is consumed only
  // after at least one of them: a delimiter with nothing before it is the
  // first digit of the deltas, and no digit at all.
  const std::size_t delimiter = encoded.rfind('-');
  std::size_t next = 0;
  if (delimiter != std::string_view::npos && delimiter > 0) {
    for (char c : encoded.substr(0, delimiter)) {
      if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
      output.push_back(static_cast<char32_t>(c));
    }
    next = delimiter + 1;
  }
  std::uint32_t n = initial_n;
  std::uint32_t i = 0;
  std::uint32_t bias = initial_bias;
  while (next < encoded.size()) {
    const std::uint32_t old_i = i;
    std::uint32_t w = 1;
    for (std::uint32_t k = base;; k += base) {
      if (next == encoded.size()) return std::nullopt;
      const std::uint32_t digit = decode_digit(encoded[next++]);
      // Dividing instead of multiplying keeps the test itself from overflowing; once it passes, i
      // + digit * w fits.
      if (digit >= base || digit > (max - i) / w) return std::nullopt;
      i += digit * w;
      // A digit below t ends the number. With bias 72, t is 1 at k = 36 and 72, then 26 at 108.
      // The subtraction is reached only when k exceeds bias, so it cannot wrap.
      const std::uint32_t t = k <= bias ? tmin : k >= bias + tmax ? tmax : k - bias;
      if (digit < t) break;
      if (w > max / (base - t)) return std::nullopt;
      w *= base - t;
    }
    const auto length = static_cast<std::uint32_t>(output.size() + 1);
    // Each insertion leaves i at 1 or more, so a zero old_i marks the first round.
    bias = adapt(i - old_i, length, old_i == 0);
    if (i / length > max - n) return std::nullopt;
    // i holds code point and position together: for "bcher-kva" it is 745 with length 6, so n
    // becomes 128 + 124 = 0xFC, inserted at index 1.
    n += i / length;
    i %= length;
    if (!is_scalar_value(n)) return std::nullopt;
    output.insert(output.begin() + i, static_cast<char32_t>(n));
    ++i;
  }
  return output;
}

std::optional<std::string> punycode_encode(std::u32string_view label) {
  constexpr std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
  std::string output;
  for (char32_t c : label) {
    if (c < 0x80) output.push_back(static_cast<char>(c));
  }
  const auto basic = static_cast<std::uint32_t>(output.size());
  std::uint32_t handled = basic;
  // An all-ASCII label gets the delimiter too: "ab" becomes "ab-", which decodes back to "ab".
  if (basic > 0) output.push_back('-');
  std::uint32_t n = initial_n;
  std::uint32_t delta = 0;
  std::uint32_t bias = initial_bias;
  while (handled < label.size()) {
    std::uint32_t m = max;
    for (char32_t c : label) {
      if (c >= n && c < m) m = c;
    }
    if (m - n > (max - delta) / (handled + 1)) return std::nullopt;
    delta += (m - n) * (handled + 1);
    n = m;
    for (char32_t c : label) {
      // Each smaller code point is one more position for the decoder to step over; a delta of zero
      // here means it wrapped.
      if (c < n && ++delta == 0) return std::nullopt;
      if (c != n) continue;
      std::uint32_t q = delta;
      for (std::uint32_t k = base;; k += base) {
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

// An empty domain gives one empty label, so the result is never empty.
std::vector<std::u32string_view> split_labels(std::u32string_view domain) {
  std::vector<std::u32string_view> labels;
  while (true) {
    const std::size_t dot = domain.find(U'.');
    labels.push_back(domain.substr(0, dot));
    if (dot == std::u32string_view::npos) return labels;
    domain.remove_prefix(dot + 1);
  }
}

}  // namespace talvane::url
