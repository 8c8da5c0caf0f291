/*
 * Brings text to NFC in three passes: decompose each code point fully, sort the marks by combining
 * class, then compose again from left to right. The order matters, because composition decides
 * whether a mark is blocked by comparing it with the class before it, which works only on sorted
 * marks. Hangul syllables are computed in both directions, while the rest comes from binary
 * searches that need sorted tables.
 */
#include "url/uts46/normalization.h"

#include <algorithm>
#include <optional>

#include "url/uts46/tables.h"

namespace talvane::url::uts46 {
namespace {

// The Hangul syllables' arithmetic (Unicode, section 3.12).
constexpr char32_t s_base = 0xAC00;
constexpr char32_t l_base = 0x1100;
constexpr char32_t v_base = 0x1161;
constexpr char32_t t_base = 0x11A7;
constexpr char32_t l_count = 19;
constexpr char32_t v_count = 21;
constexpr char32_t t_count = 28;
constexpr char32_t n_count = v_count * t_count;
constexpr char32_t s_count = l_count * n_count;

bool is_hangul_syllable(char32_t c) { return c >= s_base && c < s_base + s_count; }

// U+D55C has index 10588, which is 18 * 588 + 0 * 28 + 4, so it becomes U+1112 U+1161 U+11AB.
void append_decomposition(std::u32string& out, char32_t c) {
  if (is_hangul_syllable(c)) {
    const char32_t index = c - s_base;
    out.push_back(l_base + index / n_count);
    out.push_back(v_base + index % n_count / t_count);
    // t_base lies one below the first trailing consonant, so remainder 0 means the syllable has
    // none.
    if (index % t_count != 0) out.push_back(t_base + index % t_count);
    return;
  }
  const auto found = std::lower_bound(decompositions.begin(), decompositions.end(), c,
                                      [](const Decomposition& d, char32_t value) { return d.code_point < value; });
  if (found == decompositions.end() || found->code_point != c) {
    out.push_back(c);
    return;
  }
  // The table holds full decompositions, so the result needs no second lookup.
  out += decomposed.substr(found->offset, found->length);
}

// Marks in order of their combining class, the order of equal classes kept.
void order_canonically(std::u32string& text) {
  std::size_t start = 0;
  while (start < text.size()) {
    // Characters of class 0 never move, and no mark is sorted across one.
    if (combining_class(text[start]) == 0) {
      ++start;
      continue;
    }
    std::size_t end = start;
    while (end < text.size() && combining_class(text[end]) != 0) ++end;
    std::stable_sort(text.begin() + static_cast<std::ptrdiff_t>(start), text.begin() + static_cast<std::ptrdiff_t>(end),
                     [](char32_t a, char32_t b) { return combining_class(a) < combining_class(b); });
    start = end;
  }
}

std::optional<char32_t> composite_of(char32_t first, char32_t second) {
  if (first >= l_base && first < l_base + l_count && second >= v_base && second < v_base + v_count) {
    return s_base + ((first - l_base) * v_count + (second - v_base)) * t_count;
  }
  // Only a syllable without a trailing consonant can take one; the strict lower bound leaves out
  // t_base itself, which stands for none.
  if (is_hangul_syllable(first) && (first - s_base) % t_count == 0 && second > t_base &&
      second < t_base + t_count) {
    return first + (second - t_base);
  }
  const auto found = std::lower_bound(compositions.begin(), compositions.end(), std::pair{first, second},
                                      [](const Composition& c, std::pair<char32_t, char32_t> pair) {
                                        return std::pair{c.first, c.second} < pair;
                                      });
  if (found == compositions.end() || found->first != first || found->second != second) return std::nullopt;
  return found->composite;
}

// Composes in one pass, merging characters into the latest starter, the last class 0 character
// written to `out`. Anything before the first starter is copied as it stands.
std::u32string compose(std::u32string_view text) {
  constexpr std::size_t none = std::u32string::npos;
  std::u32string out;
  std::size_t starter = none;
  // The class of the last character after the starter; 0 when there is none.
  std::uint8_t last_class = 0;
  for (char32_t c : text) {
    const std::uint8_t c_class = combining_class(c);
    if (starter != none) {
      const bool adjacent = out.size() == starter + 1;
      // A character reaches the starter if nothing is left between them or if the last mark kept
      // has a lower class. After "a" and U+0305, U+0301 is blocked, as both marks have class 230.
      const bool unblocked = adjacent || (last_class != 0 && last_class < c_class);
      if (unblocked) {
        if (const std::optional<char32_t> composite = composite_of(out[starter], c)) {
          out[starter] = *composite;
          // The merged character is not written, so last_class stays that of the last mark kept
          // and later marks can still join the new composite.
          continue;
        }
      }
    }
    if (c_class == 0) {
      starter = out.size();
      last_class = 0;
    } else {
      last_class = c_class;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace

// Finds the first run starting after the code point; the run before it covers the code point.
// Below the first run the class is 0.
std::uint8_t combining_class(char32_t code_point) {
  const auto after = std::upper_bound(combining_classes.begin(), combining_classes.end(), code_point,
                                      [](char32_t value, const CombiningClassRun& run) { return value < run.first; });
  return after == combining_classes.begin() ? 0 : std::prev(after)->combining_class;
}

std::u32string to_nfc(std::u32string_view text) {
  std::u32string decomposed_text;
  decomposed_text.reserve(text.size());
  for (char32_t c : text) append_decomposition(decomposed_text, c);
  order_canonically(decomposed_text);
  return compose(decomposed_text);
}

}  // namespace talvane::url::uts46
