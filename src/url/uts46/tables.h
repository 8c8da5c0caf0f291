#pragma once

// What the UTS #46 processing needs to know of each code point, as written
// by tools/uts46-tables from the build machine's ICU. Every table is sorted
// by code point; a run holds from its first code point up to the next run's.
#include <cstdint>
#include <span>
#include <string_view>

namespace talvane::url::uts46 {

enum class IdnaStatus : std::uint8_t { valid, mapped, deviation, disallowed, ignored };

struct IdnaRun {
  char32_t first;
  // Where `first`'s mapping lies in `idna_mappings`; in a run longer than
  // one code point each maps one code point further.
  std::uint16_t mapping_offset;
  std::uint8_t mapping_length;
  IdnaStatus status;
};

extern const std::span<const IdnaRun> idna_runs;
extern const std::u32string_view idna_mappings;

// Full canonical decompositions, Hangul syllables left to their algorithm.
struct Decomposition {
  char32_t code_point;
  std::uint16_t offset;  // in `decomposed`
  std::uint16_t length;
};

extern const std::span<const Decomposition> decompositions;
extern const std::u32string_view decomposed;

// The pairs that NFC composes, sorted by pair.
struct Composition {
  char32_t first;
  char32_t second;
  char32_t composite;
};

extern const std::span<const Composition> compositions;

struct CombiningClassRun {
  char32_t first;
  std::uint8_t combining_class;
};

extern const std::span<const CombiningClassRun> combining_classes;

// The bidi classes the bidi rule tells apart; the others are `other`.
enum class Bidi : std::uint8_t { l, r, al, en, es, et, an, cs, nsm, bn, on, other };
enum class Joining : std::uint8_t { u, d, l, r, t };

struct PropertyRun {
  char32_t first;
  Bidi bidi;
  Joining joining;
  bool is_mark;  // General_Category Mark
};

extern const std::span<const PropertyRun> property_runs;

}  // namespace talvane::url::uts46
