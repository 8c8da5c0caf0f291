#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvane::url {

// What ICU releases before 74 (Unicode 15.1) lack of the IDNA mapping table
// that the browsers and the web-platform-tests follow: code points that the
// older table disallows or maps otherwise. Applied before ICU's own mapping,
// each mapping lands on a code point that the older table keeps as valid,
// so the two together give the newer table's result. tools/uts46-tables
// writes the same corrections into the tables of the Windows build.
struct NewerMapping {
  std::uint32_t first;
  std::uint32_t last;
  // Target of `first`, the rest of the range following in step; nothing
  // for code points that are now ignored.
  std::optional<std::uint32_t> target;
};

inline constexpr NewerMapping newer_mappings[] = {
    {0x04C0, 0x04C0, 0x04CF},        // CYRILLIC LETTER PALOCHKA
    {0x10A0, 0x10C5, 0x2D00},        // GEORGIAN CAPITAL LETTER AN..HOE
    {0x10C7, 0x10C7, 0x2D27},        // GEORGIAN CAPITAL LETTER YN
    {0x10CD, 0x10CD, 0x2D2D},        // GEORGIAN CAPITAL LETTER AEN
    {0x115F, 0x1160, std::nullopt},  // HANGUL CHOSEONG and JUNGSEONG FILLER
    {0x17B4, 0x17B5, std::nullopt},  // KHMER VOWEL INHERENT AQ and AA
    {0x180E, 0x180E, std::nullopt},  // MONGOLIAN VOWEL SEPARATOR
    {0x1E9E, 0x1E9E, 0x00DF},        // LATIN CAPITAL LETTER SHARP S
    {0x2132, 0x2132, 0x214E},        // TURNED CAPITAL F
    {0x206A, 0x206F, std::nullopt},  // deprecated format characters
    {0x2183, 0x2183, 0x2184},        // ROMAN NUMERAL REVERSED ONE HUNDRED
    {0x3164, 0x3164, std::nullopt},  // HANGUL FILLER
    {0xFFA0, 0xFFA0, std::nullopt},  // HALFWIDTH HANGUL FILLER
    {0x1D173, 0x1D17A, std::nullopt},  // MUSICAL SYMBOL BEGIN BEAM..END PHRASE
    {0x2F868, 0x2F868, 0x36FC},      // CJK COMPATIBILITY IDEOGRAPH-2F868
    {0x2F874, 0x2F874, 0x5F53},      // CJK COMPATIBILITY IDEOGRAPH-2F874
    {0x2F91F, 0x2F91F, 0x243AB},     // CJK COMPATIBILITY IDEOGRAPH-2F91F
    {0x2F95F, 0x2F95F, 0x7AEE},      // CJK COMPATIBILITY IDEOGRAPH-2F95F
    {0x2F9BF, 0x2F9BF, 0x45D7},      // CJK COMPATIBILITY IDEOGRAPH-2F9BF
};

// Code points assigned after Unicode 15.0 that the IDNA table keeps valid
// as they are, but that ICU 72 rejects as unassigned.
struct NewerValidRange {
  char32_t first;
  char32_t last;
};

inline constexpr NewerValidRange newer_valid_ranges[] = {
    {0x323B0, 0x3347F},  // CJK UNIFIED IDEOGRAPHS EXTENSION J (Unicode 17.0)
};

bool is_newer_valid(char32_t code_point);

// `domain` (valid UTF-8) as UTF-32, with the mappings above applied.
std::u32string apply_newer_mappings(std::string_view domain);

}  // namespace talvane::url
