/*
 * Scans two short range tables, one to rewrite or drop code points while a domain is decoded, the
 * other to test a single code point.
 */
#include "url/icu/newer_unicode.h"

#include <unicode/utf8.h>

namespace talvane::url {
namespace {

const NewerMapping* find_mapping(std::uint32_t code_point) {
  // The entries are not sorted (0x2132 stands before 0x206A), so a binary search would miss some.
  for (const NewerMapping& mapping : newer_mappings) {
    if (code_point >= mapping.first && code_point <= mapping.last) return &mapping;
  }
  return nullptr;
}

}  // namespace

bool is_newer_valid(char32_t code_point) {
  for (const NewerValidRange& range : newer_valid_ranges) {
    if (code_point >= range.first && code_point <= range.last) return true;
  }
  return false;
}

std::u32string apply_newer_mappings(std::string_view domain) {
  std::u32string out;
  out.reserve(domain.size());
  const auto length = static_cast<int32_t>(domain.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 code_point = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(domain.data()), i, length, code_point);
    // Ill-formed bytes become U+FFFD, which no mapping covers, so they stay visible in the result.
    const auto value = static_cast<std::uint32_t>(code_point < 0 ? 0xFFFD : code_point);
    const NewerMapping* mapping = find_mapping(value);
    if (mapping == nullptr) {
      out.push_back(static_cast<char32_t>(value));
    } else if (mapping->target) {
      // U+10A2 lies 2 past 0x10A0 and becomes 0x2D02; without a target nothing is appended, so the
      // result can be empty.
      out.push_back(static_cast<char32_t>(*mapping->target + (value - mapping->first)));
    }
  }
  return out;
}

}  // namespace talvane::url
