#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace talvane::url {

// The standard's percent-encode sets, each a superset of the one before it
// (apart from the fragment set, which branches off the C0 control set).
enum class EncodeSet : std::uint8_t {
  c0_control,
  fragment,
  query,
  special_query,
  path,
  userinfo,
  component,
};

namespace detail {

inline constexpr std::uint8_t bit(EncodeSet set) {
  return static_cast<std::uint8_t>(1U << static_cast<unsigned>(set));
}

constexpr std::array<std::uint8_t, 256> make_encode_table() {
  std::array<std::uint8_t, 256> table{};
  const std::uint8_t all = 0x7F;
  for (int c = 0; c < 0x20; ++c) table[c] = all;
  for (int c = 0x7F; c < 0x100; ++c) table[c] = all;
  const std::uint8_t from_fragment = all & static_cast<std::uint8_t>(~bit(EncodeSet::c0_control));
  const std::uint8_t from_query = from_fragment & static_cast<std::uint8_t>(~bit(EncodeSet::fragment));
  const auto add = [&](std::string_view chars, std::uint8_t sets) {
    for (char c : chars) table[static_cast<unsigned char>(c)] |= sets;
  };
  add(" \"<>", from_fragment);
  add("`", bit(EncodeSet::fragment));
  add("#", from_query);
  add("'", bit(EncodeSet::special_query));
  // The path set grows from the query set, not from the special-query set,
  // so "'" stays out of it and of everything built on it.
  const std::uint8_t from_path = bit(EncodeSet::path) | bit(EncodeSet::userinfo) |
                                 bit(EncodeSet::component);
  add("?^`{}", from_path);
  const std::uint8_t from_userinfo = bit(EncodeSet::userinfo) | bit(EncodeSet::component);
  add("/:;=@[\\]|", from_userinfo);
  add("$%&+,", bit(EncodeSet::component));
  return table;
}

inline constexpr std::array<std::uint8_t, 256> encode_table = make_encode_table();

}  // namespace detail

inline bool in_encode_set(unsigned char c, EncodeSet set) {
  return (detail::encode_table[c] & detail::bit(set)) != 0;
}

// Bytes of UTF-8 text, one at a time: every set holds all non-ASCII code
// points, so encoding each byte of a sequence is encoding its code point.
inline void append_percent_encoded(std::string& out, unsigned char c, EncodeSet set) {
  if (!in_encode_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  static constexpr char hex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(hex[c >> 4]);
  out.push_back(hex[c & 0xF]);
}

inline void append_percent_encoded(std::string& out, std::string_view text, EncodeSet set) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!in_encode_set(c, set)) continue;
    out.append(text.substr(start, i - start));
    append_percent_encoded(out, c, set);
    start = i + 1;
  }
  out.append(text.substr(start));
}

// Percent-decoding of a byte sequence: a "%" not followed by two hex digits
// stays as it is.
std::string percent_decode(std::string_view input);

}  // namespace talvane::url
