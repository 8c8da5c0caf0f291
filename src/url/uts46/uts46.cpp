#include "url/uts46/uts46.h"

#include <algorithm>
#include <vector>

#include "common/utf8.h"
#include "url/punycode.h"
#include "url/uts46/normalization.h"
#include "url/uts46/tables.h"

namespace talvane::url::uts46 {
namespace {

constexpr char32_t zero_width_non_joiner = 0x200C;
constexpr char32_t zero_width_joiner = 0x200D;
constexpr std::uint8_t virama_class = 9;

template <typename Run>
const Run& run_of(std::span<const Run> runs, char32_t code_point) {
  const auto after = std::upper_bound(runs.begin(), runs.end(), code_point,
                                      [](char32_t value, const Run& run) { return value < run.first; });
  return *std::prev(after);
}

const PropertyRun& properties_of(char32_t c) { return run_of(property_runs, c); }

// `text` is well-formed UTF-8.
std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(c);
    i += length;
  }
  return out;
}

// The UTS #46 mapping step; nothing when a code point is disallowed.
std::optional<std::u32string> map(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    const IdnaRun& run = run_of(idna_runs, c);
    switch (run.status) {
      case IdnaStatus::disallowed:
        return std::nullopt;
      case IdnaStatus::ignored:
        break;
      case IdnaStatus::mapped:
        if (run.mapping_length == 1) {
          out.push_back(idna_mappings[run.mapping_offset] + (c - run.first));
        } else {
          out += idna_mappings.substr(run.mapping_offset, run.mapping_length);
        }
        break;
      // Nontransitional processing keeps deviations as they are.
      case IdnaStatus::deviation:
      case IdnaStatus::valid:
        out.push_back(c);
        break;
    }
  }
  return out;
}

bool is_ascii(std::u32string_view text) {
  return std::all_of(text.begin(), text.end(), [](char32_t c) { return c < 0x80; });
}

bool starts_with_ace_prefix(std::u32string_view label) { return label.substr(0, 4) == U"xn--"; }

// Whether the first code point from `at` on, in steps of `step` and over
// transparent ones, joins towards `side` (or both ways).
bool joins_towards(std::u32string_view label, std::size_t at, std::ptrdiff_t step, Joining side) {
  for (auto i = static_cast<std::ptrdiff_t>(at) + step; i >= 0 && i < std::ssize(label); i += step) {
    const Joining joining = properties_of(label[static_cast<std::size_t>(i)]).joining;
    if (joining == Joining::t) continue;
    return joining == side || joining == Joining::d;
  }
  return false;
}

// The CONTEXTJ rules of RFC 5892, appendix A.1 and A.2.
bool joiners_in_context(std::u32string_view label) {
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] != zero_width_non_joiner && label[i] != zero_width_joiner) continue;
    if (i > 0 && combining_class(label[i - 1]) == virama_class) continue;
    if (label[i] == zero_width_joiner) return false;
    if (!joins_towards(label, i, -1, Joining::l) || !joins_towards(label, i, 1, Joining::r)) return false;
  }
  return true;
}

constexpr unsigned mask(Bidi bidi) { return 1u << static_cast<unsigned>(bidi); }

// The six conditions of RFC 5893, section 2, for a non-empty label.
bool satisfies_bidi_rule(std::u32string_view label) {
  const unsigned first = mask(properties_of(label.front()).bidi);
  std::size_t end = label.size();
  while (end > 1 && properties_of(label[end - 1]).bidi == Bidi::nsm) --end;
  const unsigned last = mask(properties_of(label[end - 1]).bidi);
  unsigned all = 0;
  for (char32_t c : label) all |= mask(properties_of(c).bidi);
  const unsigned neutral = mask(Bidi::es) | mask(Bidi::cs) | mask(Bidi::et) | mask(Bidi::on) |
                           mask(Bidi::bn) | mask(Bidi::nsm);
  if (first == mask(Bidi::l)) {
    return (all & ~(mask(Bidi::l) | mask(Bidi::en) | neutral)) == 0 &&
           (last & (mask(Bidi::l) | mask(Bidi::en))) != 0;
  }
  if ((first & (mask(Bidi::r) | mask(Bidi::al))) == 0) return false;
  const unsigned numbers = mask(Bidi::en) | mask(Bidi::an);
  return (all & ~(mask(Bidi::r) | mask(Bidi::al) | numbers | neutral)) == 0 &&
         (last & (mask(Bidi::r) | mask(Bidi::al) | numbers)) != 0 && (all & numbers) != numbers;
}

bool has_right_to_left(std::u32string_view label) {
  return std::any_of(label.begin(), label.end(), [](char32_t c) {
    const Bidi bidi = properties_of(c).bidi;
    return bidi == Bidi::r || bidi == Bidi::al || bidi == Bidi::an;
  });
}

bool is_valid_status(char32_t c) {
  const IdnaStatus status = run_of(idna_runs, c).status;
  return status == IdnaStatus::valid || status == IdnaStatus::deviation;
}

// The validity criteria of UTS #46, section 4.1, short of the bidi rule,
// which looks at the whole domain.
bool is_valid_label(std::u32string_view label) {
  if (label.empty()) return true;
  return !starts_with_ace_prefix(label) && label.find(U'.') == std::u32string_view::npos &&
         !properties_of(label.front()).is_mark && std::all_of(label.begin(), label.end(), is_valid_status) &&
         joiners_in_context(label);
}

std::string to_ascii_text(std::u32string_view ascii) {
  std::string out;
  for (char32_t c : ascii) out.push_back(static_cast<char>(c));
  return out;
}

}  // namespace

std::optional<std::string> to_ascii(std::string_view domain) {
  // Malformed UTF-8 would be decoded to U+FFFD, which is disallowed.
  if (!utf8::is_valid(domain)) return std::nullopt;
  const std::optional<std::u32string> mapped = map(decode_utf8(domain));
  if (!mapped) return std::nullopt;
  const std::u32string normalized = to_nfc(*mapped);
  std::vector<std::u32string> unicode_labels;
  std::string ascii;
  for (std::u32string_view label : split_labels(normalized)) {
    if (!unicode_labels.empty()) ascii.push_back('.');
    if (starts_with_ace_prefix(label)) {
      if (!is_ascii(label)) return std::nullopt;
      std::optional<std::u32string> decoded = punycode_decode(to_ascii_text(label.substr(4)));
      if (!decoded || decoded->empty() || is_ascii(*decoded) || to_nfc(*decoded) != *decoded ||
          !is_valid_label(*decoded)) {
        return std::nullopt;
      }
      ascii += to_ascii_text(label);
      unicode_labels.push_back(std::move(*decoded));
      continue;
    }
    if (!is_valid_label(label)) return std::nullopt;
    if (is_ascii(label)) {
      ascii += to_ascii_text(label);
    } else {
      const std::optional<std::string> encoded = punycode_encode(label);
      if (!encoded) return std::nullopt;
      ascii += "xn--" + *encoded;
    }
    unicode_labels.emplace_back(label);
  }
  const bool is_bidi_domain = std::any_of(unicode_labels.begin(), unicode_labels.end(),
                                          [](const std::u32string& label) { return has_right_to_left(label); });
  if (is_bidi_domain) {
    for (const std::u32string& label : unicode_labels) {
      if (!label.empty() && !satisfies_bidi_rule(label)) return std::nullopt;
    }
  }
  return ascii;
}

}  // namespace talvane::url::uts46
