#include "common/utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace talvane::utf8 {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// The length of the well-formed sequence at `i`, or 0 when it is bad; on a
// bad one `consumed` tells how many bytes make up its maximal bad prefix,
// the unit the decoder replaces with one U+FFFD.
std::size_t sequence_length(std::string_view text, std::size_t i, std::size_t& consumed) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t lead = byte(i);
  consumed = 1;
  if (lead < 0x80) return 1;
  std::size_t needed = 0;
  std::uint8_t lower = 0x80;
  std::uint8_t upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= needed; ++k) {
    if (i + k >= text.size()) return 0;
    const std::uint8_t next = byte(i + k);
    if (next < lower || next > upper) return 0;
    lower = 0x80;
    upper = 0xBF;
    consumed = k + 1;
  }
  return needed + 1;
}

// The length of the all-ASCII prefix of `text`, eight bytes at a time:
// addresses are nearly always ASCII from end to end.
std::size_t ascii_prefix_length(std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, sizeof word);
    if ((word & 0x8080808080808080U) != 0) break;
  }
  while (i < text.size() && static_cast<std::uint8_t>(text[i]) < 0x80) ++i;
  return i;
}

}  // namespace

bool is_ascii(std::string_view text) { return ascii_prefix_length(text) == text.size(); }

bool is_valid(std::string_view text) {
  std::size_t i = ascii_prefix_length(text);
  while (i < text.size()) {
    if (static_cast<std::uint8_t>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t consumed = 0;
    const std::size_t length = sequence_length(text, i, consumed);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string decode_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t consumed = 0;
    const std::size_t length = sequence_length(bytes, i, consumed);
    if (length == 0) {
      out += replacement_character;
      i += consumed;
    } else {
      out.append(bytes.substr(i, length));
      i += length;
    }
  }
  return out;
}

}  // namespace talvane::utf8
