#include "url/host.h"

#include <charconv>
#include <cstddef>
#include <iterator>
#include <utility>

#include "common/ascii.h"
#include "common/utf8.h"
#include "url/idna.h"
#include "url/percent_encoding.h"

namespace talvane::url {
namespace {

using ascii::hex_value;
using ascii::is_digit;

constexpr std::array<bool, 256> make_forbidden_host_table() {
  std::array<bool, 256> table{};
  for (char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17)) table[static_cast<unsigned char>(c)] = true;
  return table;
}

constexpr std::array<bool, 256> make_forbidden_domain_table() {
  std::array<bool, 256> table = make_forbidden_host_table();
  for (int c = 0; c <= 0x1F; ++c) table[c] = true;
  table['%'] = true;
  table[0x7F] = true;
  return table;
}

constexpr std::array<bool, 256> forbidden_host_code_points = make_forbidden_host_table();
constexpr std::array<bool, 256> forbidden_domain_code_points = make_forbidden_domain_table();

bool is_forbidden_host_code_point(char c) {
  return forbidden_host_code_points[static_cast<unsigned char>(c)];
}

bool is_forbidden_domain_code_point(char c) {
  return forbidden_domain_code_points[static_cast<unsigned char>(c)];
}

// Each ASCII byte that is no forbidden domain code point, lowercased; 0
// for the rest, since U+0000 is forbidden itself.
constexpr std::array<char, 256> make_plain_domain_table() {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x80; ++c) {
    if (forbidden_domain_code_points[static_cast<std::size_t>(c)]) continue;
    table[static_cast<std::size_t>(c)] = ascii::lower(c);
  }
  return table;
}

constexpr std::array<char, 256> plain_domain_lowercase = make_plain_domain_table();

// Appends `input` lowercased when it is a plain ASCII domain; otherwise
// leaves `output` as it was and says no.
bool append_plain_ascii_domain(std::string_view input, std::string& output) {
  if (input.empty()) return false;
  const std::size_t start = output.size();
  output.resize(start + input.size());
  char* out = output.data() + start;
  for (char c : input) {
    const char lower = plain_domain_lowercase[static_cast<unsigned char>(c)];
    if (lower == 0) {
      output.resize(start);
      return false;
    }
    *out++ = lower;
  }
  return true;
}

// Strictly splits `input` on U+002E (.) into at most `capacity` parts;
// nothing when there are more.
template <std::size_t capacity>
std::optional<std::size_t> split_on_dots(std::string_view input,
                                         std::array<std::string_view, capacity>& parts) {
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    if (count == capacity) return std::nullopt;
    const std::size_t dot = input.find('.', start);
    parts[count++] = input.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (dot == std::string_view::npos) return count;
    start = dot + 1;
  }
}

// The IPv4 number parser. Values beyond 32 bits are all equally invalid, so
// they saturate instead of overflowing.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  // 1. If input is the empty string, then return failure.
  if (input.empty()) return std::nullopt;
  // 3. - 4. A "0x" or "0X" prefix means hexadecimal, a leading "0" octal.
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    radix = 16;
    input.remove_prefix(2);
  } else if (input.size() >= 2 && input[0] == '0') {
    radix = 8;
    input.remove_prefix(1);
  }
  // 5. If input is the empty string, then return (0, true).
  if (input.empty()) return 0;
  // 6. - 7. Every code point must be a radix-R digit.
  constexpr std::uint64_t saturated = std::uint64_t{1} << 40;
  std::uint64_t value = 0;
  for (char c : input) {
    const int digit = hex_value(c);
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    if (value > saturated) value = saturated;
  }
  return value;
}

// Whether the last label of a domain is a number, which makes the whole
// domain an IPv4 address or invalid.
bool ends_in_a_number(std::string_view input) {
  // 1. - 2. Of the parts of input split on U+002E (.), the last one counts;
  //    a trailing empty part is dropped unless it is the only one.
  if (input.ends_with('.')) {
    if (input.size() == 1) return false;
    input.remove_suffix(1);
  }
  // 3. - 4. If last is non-empty and contains only ASCII digits, return true.
  const std::size_t dot = input.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  bool all_digits = !last.empty();
  for (char c : last) all_digits = all_digits && is_digit(c);
  if (all_digits) return true;
  // 5. If parsing last as an IPv4 number does not return failure, return true.
  return parse_ipv4_number(last).has_value();
}

bool parse_opaque_host(std::string_view input, std::string& output) {
  // 1. If input contains a forbidden host code point, return failure.
  for (char c : input) {
    if (is_forbidden_host_code_point(c)) return false;
  }
  // 4. Return the result of running UTF-8 percent-encode on input using the
  //    C0 control percent-encode set.
  append_percent_encoded(output, input, EncodeSet::c0_control);
  return true;
}

void append_ascii_lowercase(std::string& output, std::string_view text) {
  for (const char c : text) output.push_back(ascii::lower(c));
}

// Domain to ASCII, with beStrict false, appending the result to `output`.
bool domain_to_ascii(std::string_view domain, std::string& output) {
  const std::size_t start = output.size();
  // 1. Let result be the result of running Unicode ToASCII on domain.
  //    NOTE: an all-ASCII domain is only lowercased, even where one of its
  //    labels begins with "xn--" and is not valid Punycode: browsers keep
  //    such hosts ("xn--", "xn--a"), and the web-platform-tests expect it.
  if (utf8::is_ascii(domain)) {
    append_ascii_lowercase(output, domain);
  } else {
    const std::optional<std::string> result = unicode_to_ascii(domain);
    // 2. If result is a failure value, return failure.
    if (!result) return false;
    output += *result;
  }
  // 3. If result is the empty string, return failure.
  if (output.size() == start) return false;
  // 4. If result contains a forbidden domain code point, return failure.
  for (std::size_t i = start; i < output.size(); ++i) {
    if (is_forbidden_domain_code_point(output[i])) return false;
  }
  return true;
}

// Steps 4 - 6 of the host parser.
bool parse_domain(std::string_view input, std::string& output) {
  // 4. Let domain be the result of running UTF-8 decode without BOM on the
  //    percent-decoding of input.
  //    The parser's input is valid UTF-8 already, so only decoded bytes can
  //    spoil it.
  std::string decoded;
  std::string_view domain = input;
  if (input.find('%') != std::string_view::npos) {
    decoded = percent_decode(input);
    if (!utf8::is_valid(decoded)) decoded = utf8::decode_lossy(decoded);
    domain = decoded;
  }
  // 5. - 6. Let asciiDomain be the result of running domain to ASCII.
  return domain_to_ascii(domain, output);
}

}  // namespace

std::string percent_decode(std::string_view input) {
  std::string output;
  output.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() && hex_value(input[i + 1]) >= 0 &&
        hex_value(input[i + 2]) >= 0) {
      output.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
      i += 2;
    } else {
      output.push_back(input[i]);
    }
  }
  return output;
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  // 1. Let parts be the result of strictly splitting input on U+002E (.).
  //    (One part more than step 3 allows, for a trailing empty one.)
  std::array<std::string_view, 5> parts;
  const std::optional<std::size_t> split = split_on_dots(input, parts);
  if (!split) return std::nullopt;
  std::size_t count = *split;
  // 2. If the last item in parts is the empty string, remove it (when it is
  //    not the only one).
  if (parts[count - 1].empty() && count > 1) --count;
  // 3. If parts's size is greater than 4, return failure.
  if (count > 4) return std::nullopt;
  // 4. - 5. Parse every part as an IPv4 number.
  std::array<std::uint64_t, 4> numbers{};
  for (std::size_t i = 0; i < count; ++i) {
    const std::optional<std::uint64_t> number = parse_ipv4_number(parts[i]);
    if (!number) return std::nullopt;
    numbers[i] = *number;
  }
  // 7. If any but the last item in numbers is greater than 255, return failure.
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // 8. If the last item is greater than or equal to 256^(5 - numbers's
  //    size), return failure.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return std::nullopt;
  // 9. - 11. The last number fills the low bytes, the others one byte each
  //    from the top.
  std::uint64_t ipv4 = numbers[count - 1];
  for (std::size_t counter = 0; counter + 1 < count; ++counter) {
    ipv4 += numbers[counter] << (8 * (3 - counter));
  }
  return static_cast<std::uint32_t>(ipv4);
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  // 1. - 4.
  std::array<std::uint16_t, 8> address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  const auto c = [&]() -> int {
    return pointer < input.size() ? static_cast<unsigned char>(input[pointer]) : -1;
  };
  const auto remaining_starts_with = [&](char next) {
    return pointer + 1 < input.size() && input[pointer + 1] == next;
  };
  // 5. If c is U+003A (:), then: if remaining does not start with U+003A (:),
  //    return failure; increase pointer by 2, pieceIndex by 1, and set
  //    compress to pieceIndex.
  if (c() == ':') {
    if (!remaining_starts_with(':')) return std::nullopt;
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  // 6. While c is not the EOF code point:
  while (c() != -1) {
    // 1. If pieceIndex is 8, return failure.
    if (piece_index == 8) return std::nullopt;
    // 2. If c is U+003A (:), then: if compress is non-null, return failure;
    //    increase pointer and pieceIndex by 1, set compress to pieceIndex, and
    //    continue.
    if (c() == ':') {
      if (compress) return std::nullopt;
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    // 3. - 4. Up to four hex digits make the piece's value.
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && c() != -1 && hex_value(static_cast<char>(c())) >= 0) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(static_cast<char>(c())));
      ++pointer;
      ++length;
    }
    // 5. If c is U+002E (.), the rest is an embedded IPv4 address.
    if (c() == '.') {
      // 1. If length is 0, return failure.
      if (length == 0) return std::nullopt;
      // 2. Decrease pointer by length.
      pointer -= length;
      // 3. If pieceIndex is greater than 6, return failure.
      if (piece_index > 6) return std::nullopt;
      // 4. - 5. Read four decimal numbers separated by dots.
      int numbers_seen = 0;
      while (c() != -1) {
        // 2. Past the first number a dot must come, and at most three.
        if (numbers_seen > 0) {
          if (c() == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        // 3. If c is not an ASCII digit, return failure.
        if (c() == -1 || !is_digit(static_cast<char>(c()))) return std::nullopt;
        // 4. Read the number: no leading zero, at most 255.
        std::optional<unsigned> ipv4_piece;
        while (c() != -1 && is_digit(static_cast<char>(c()))) {
          const auto number = static_cast<unsigned>(c() - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        // 5. Set address[pieceIndex] to address[pieceIndex] × 0x100 + ipv4Piece.
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        // 6. - 7. Two numbers fill one piece.
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      // 6. If numbersSeen is not 4, return failure.
      if (numbers_seen != 4) return std::nullopt;
      // 7. Break.
      break;
    }
    // 6. Otherwise, if c is U+003A (:): increase pointer by 1; if c is the
    //    EOF code point, return failure.
    if (c() == ':') {
      ++pointer;
      if (c() == -1) return std::nullopt;
    } else if (c() != -1) {
      // 7. Otherwise, if c is not the EOF code point, return failure.
      return std::nullopt;
    }
    // 8. - 9.
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // 7. If compress is non-null, move the pieces after it to the end.
  if (compress) {
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    // 8. Otherwise, if compress is null and pieceIndex is not 8, return failure.
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv4(std::uint32_t address) {
  char text[15];
  char* end = text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    end = std::to_chars(end, std::end(text), (address >> shift) & 0xFF).ptr;
    if (shift != 0) *end++ = '.';
  }
  return std::string(text, end);
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // 2. Let compress be the index of the first of the longest sequences of
  //    two or more 0 pieces, or null.
  std::optional<std::size_t> compress;
  std::size_t longest = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > longest) {
      longest = end - i;
      compress = i;
    }
    i = end == i ? i + 1 : end;
  }
  // 4. For each pieceIndex: skip the compressed zeros and write the rest in
  //    lowercase hex.
  static constexpr char hex[] = "0123456789abcdef";
  std::string output = "[";
  bool ignore0 = false;
  for (std::size_t piece_index = 0; piece_index < 8; ++piece_index) {
    if (ignore0 && address[piece_index] == 0) continue;
    ignore0 = false;
    if (compress == piece_index) {
      output += piece_index == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    const std::uint16_t piece = address[piece_index];
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 0xF;
      if (leading && digit == 0 && shift != 0) continue;
      leading = false;
      output.push_back(hex[digit]);
    }
    if (piece_index != 7) output.push_back(':');
  }
  output.push_back(']');
  return output;
}

bool parse_host(std::string_view input, bool is_opaque, std::string& output) {
  // 1. If input starts with U+005B ([), it must end with U+005D (]) and hold
  //    an IPv6 address.
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return false;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return false;
    output += serialize_ipv6(*address);
    return true;
  }
  // 2. If isOpaque is true, return the result of opaque-host parsing input.
  if (is_opaque) return parse_opaque_host(input, output);
  const std::size_t start = output.size();
  // NOTE: ASCII without "%" is its own percent-decoding and UTF-8 decoding,
  // domain to ASCII only lowercases it, and lowercasing turns no code point
  // into a forbidden domain code point or out of one; so where one pass
  // that lowercases meets none, it has what steps 4 - 6 give, and the
  // steps run only for the rest.
  if (!append_plain_ascii_domain(input, output)) {
    if (!parse_domain(input, output)) return false;
  }
  // 7. If asciiDomain ends in a number, return the result of IPv4 parsing it.
  const std::string_view ascii_domain = std::string_view(output).substr(start);
  if (ends_in_a_number(ascii_domain)) {
    const auto address = parse_ipv4(ascii_domain);
    if (!address) return false;
    output.resize(start);
    output += serialize_ipv4(*address);
  }
  // 8. Return asciiDomain.
  return true;
}

}  // namespace talvane::url
