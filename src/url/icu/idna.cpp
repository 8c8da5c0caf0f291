#include "url/idna.h"

#include <unicode/uidna.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>
#include <unicode/uvernum.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <memory>
#include <vector>

#include "url/icu/newer_unicode.h"
#include "url/punycode.h"

namespace talvane::url {
namespace {

// ICU always checks hyphens and DNS lengths; the URL Standard turns both
// off, so those errors do not count.
constexpr std::uint32_t ignored_errors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// ICU 74 brought the Unicode 15.1 IDNA table, ICU 78 Unicode 17.0.
constexpr bool icu_has_newer_mappings = U_ICU_VERSION_MAJOR_NUM >= 74;
constexpr bool icu_has_newer_code_points = U_ICU_VERSION_MAJOR_NUM >= 78;

struct UtsCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// One converter for the whole process: ICU documents it as safe to share
// between threads once opened, and opening loads the mapping data.
const UIDNA* converter() {
  static const std::unique_ptr<UIDNA, UtsCloser> shared = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* opened = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                        UIDNA_NONTRANSITIONAL_TO_ASCII |
                                        UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                    &status);
    return std::unique_ptr<UIDNA, UtsCloser>(U_SUCCESS(status) ? opened : nullptr);
  }();
  return shared.get();
}

using IcuConversion = int32_t (*)(const UIDNA*, const char*, int32_t, char*, int32_t, UIDNAInfo*,
                                  UErrorCode*);

// One of ICU's UTF-8 conversions, with the errors the URL Standard switches
// off left out. `too_long`, where given, tells a refusal for ICU's own
// limit on the length of a label to encode.
std::optional<std::string> run_icu(IcuConversion conversion, std::string_view domain,
                                   bool* too_long = nullptr) {
  const UIDNA* idna = converter();
  if (idna == nullptr || domain.size() > INT_MAX / 4) return std::nullopt;
  const auto length = static_cast<int32_t>(domain.size());
  std::string output(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  int32_t written = conversion(idna, domain.data(), length, output.data(),
                               static_cast<int32_t>(output.size()), &info, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    output.assign(static_cast<std::size_t>(written), '\0');
    status = U_ZERO_ERROR;
    info = UIDNA_INFO_INITIALIZER;
    written = conversion(idna, domain.data(), length, output.data(),
                         static_cast<int32_t>(output.size()), &info, &status);
  }
  if (too_long) *too_long = status == U_INPUT_TOO_LONG_ERROR;
  if (U_FAILURE(status) || (info.errors & ~ignored_errors) != 0) return std::nullopt;
  output.resize(static_cast<std::size_t>(written));
  return output;
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) {
    char bytes[U8_MAX_LENGTH];
    int32_t length = 0;
    bool error = false;
    U8_APPEND(bytes, length, U8_MAX_LENGTH, static_cast<UChar32>(c), error);
    if (!error) out.append(bytes, static_cast<std::size_t>(length));
  }
  return out;
}

std::u32string to_utf32(std::string_view text) {
  std::u32string out;
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, length, c);
    out.push_back(static_cast<char32_t>(c < 0 ? 0xFFFD : c));
  }
  return out;
}

std::u16string to_utf16(std::u32string_view text) {
  std::u16string out;
  for (char32_t c : text) {
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(U16_LEAD(c)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::u32string from_utf16(std::u16string_view text) {
  std::u32string out;
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U16_NEXT(text.data(), i, length, c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

std::optional<std::u32string> normalized_run(const UNormalizer2* normalizer,
                                             std::u32string_view run) {
  const std::u16string source = to_utf16(run);
  if (source.size() > INT_MAX / 4) return std::nullopt;
  std::u16string result(source.size() * 3 + 16, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t written = unorm2_normalize(normalizer, source.data(),
                                             static_cast<int32_t>(source.size()), result.data(),
                                             static_cast<int32_t>(result.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      result.assign(static_cast<std::size_t>(written), u'\0');
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    result.resize(static_cast<std::size_t>(written));
    return from_utf16(result);
  }
  return std::nullopt;
}

// The domain mapped and normalized as ICU's UTS #46 processing does before
// it looks at the labels: lower case, the other scripts' full stops as
// ".", so that an ACE label shows its "xn--" prefix. ICU would turn the
// code points it does not know yet into U+FFFD: they stay as they are, and
// since they are starters that compose with nothing, the runs between them
// normalize as the whole would.
std::optional<std::u32string> uts46_normalized(std::u32string_view domain) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* normalizer = unorm2_getInstance(nullptr, "uts46", UNORM2_COMPOSE, &status);
  if (U_FAILURE(status)) return std::nullopt;
  std::u32string out;
  while (!domain.empty()) {
    const auto newer = std::find_if(domain.begin(), domain.end(), is_newer_valid);
    const auto run_length = static_cast<std::size_t>(newer - domain.begin());
    const std::optional<std::u32string> run = normalized_run(normalizer, domain.substr(0, run_length));
    if (!run) return std::nullopt;
    out += *run;
    if (newer == domain.end()) break;
    out.push_back(*newer);
    domain.remove_prefix(run_length + 1);
  }
  return out;
}

bool is_ascii(std::u32string_view text) {
  return std::all_of(text.begin(), text.end(), [](char32_t c) { return c < 0x80; });
}

// What an ACE label stands for; nothing for any other label, and for one
// that does not decode, which ICU refuses on its own.
std::optional<std::u32string> ace_label_decoded(std::u32string_view label) {
  if (label.substr(0, 4) != U"xn--" || !is_ascii(label)) return std::nullopt;
  std::string encoded;
  for (char32_t c : label.substr(4)) encoded.push_back(static_cast<char>(c));
  return punycode_decode(encoded);
}

bool has_newer(std::u32string_view text) { return std::any_of(text.begin(), text.end(), is_newer_valid); }

// A domain as ICU can check it: each code point that its table does not
// know yet, in a label of its own or inside an ACE label, replaced by a
// stand-in of the same kind (a CJK ideograph: strong left-to-right, no
// joining, stable under normalization), an ACE label encoded again around
// it. ICU then decodes and checks every label as it checks any other.
struct StandIns {
  std::u32string domain;
  std::u32string originals;  // in the order they stand in the domain
  char32_t stand_in = 0;
};

std::optional<StandIns> with_stand_ins(std::u32string_view normalized) {
  const std::vector<std::u32string_view> labels = split_labels(normalized);
  std::vector<std::optional<std::u32string>> decoded;
  for (std::u32string_view label : labels) decoded.push_back(ace_label_decoded(label));
  const auto occurs = [&](char32_t c) {
    return normalized.find(c) != std::u32string_view::npos ||
           std::any_of(decoded.begin(), decoded.end(), [c](const auto& label) {
             return label && label->find(c) != std::u32string::npos;
           });
  };
  constexpr char32_t candidates[] = {0x4E00, 0x4E01, 0x4E03, 0x4E07};
  const auto chosen = std::find_if_not(std::begin(candidates), std::end(candidates), occurs);
  if (chosen == std::end(candidates)) return std::nullopt;
  StandIns result;
  result.stand_in = *chosen;
  const auto stand_in_for_newer = [&result](std::u32string text) {
    for (char32_t& c : text) {
      if (!is_newer_valid(c)) continue;
      result.originals.push_back(c);
      c = result.stand_in;
    }
    return text;
  };
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) result.domain.push_back(U'.');
    if (!decoded[i]) {
      result.domain += stand_in_for_newer(std::u32string(labels[i]));
    } else if (!has_newer(*decoded[i])) {
      result.domain += labels[i];
    } else {
      const std::optional<std::string> encoded = punycode_encode(stand_in_for_newer(*decoded[i]));
      if (!encoded) return std::nullopt;
      result.domain += U"xn--";
      for (char c : *encoded) result.domain.push_back(static_cast<char32_t>(c));
    }
  }
  return result;
}

bool needs_stand_ins(std::u32string_view normalized) {
  const std::vector<std::u32string_view> labels = split_labels(normalized);
  return std::any_of(labels.begin(), labels.end(), [](std::u32string_view label) {
    const std::optional<std::u32string> decoded = ace_label_decoded(label);
    return decoded ? has_newer(*decoded) : has_newer(label);
  });
}

// ICU's ToUnicode processing of the domain with its stand-ins, the real
// code points put back, and the Punycode computed here from them.
std::optional<std::string> to_ascii_through_unicode(const StandIns& prepared) {
  const std::optional<std::string> processed =
      run_icu(uidna_nameToUnicodeUTF8, to_utf8(prepared.domain));
  if (!processed) return std::nullopt;
  std::u32string unicode = to_utf32(*processed);
  std::size_t next_original = 0;
  for (char32_t& c : unicode) {
    if (c != prepared.stand_in) continue;
    if (next_original == prepared.originals.size()) return std::nullopt;
    c = prepared.originals[next_original++];
  }
  if (next_original != prepared.originals.size()) return std::nullopt;
  std::string ascii;
  for (std::u32string_view label : split_labels(unicode)) {
    if (is_ascii(label)) {
      for (char32_t c : label) ascii.push_back(static_cast<char>(c));
    } else {
      const std::optional<std::string> encoded = punycode_encode(label);
      if (!encoded) return std::nullopt;
      ascii += "xn--" + *encoded;
    }
    ascii.push_back('.');
  }
  ascii.pop_back();
  return ascii;
}

std::optional<std::string> through_unicode(const std::optional<std::u32string>& normalized) {
  const std::optional<StandIns> prepared =
      normalized ? with_stand_ins(*normalized) : std::optional<StandIns>();
  return prepared ? to_ascii_through_unicode(*prepared) : std::nullopt;
}

}  // namespace

// ICU refuses to encode a label of more than 1000 UTF-16 code units, a limit
// of its own that neither UTS #46 (with VerifyDnsLength false) nor Punycode
// knows, while it decodes an ACE label of any length: such a domain goes
// through ToUnicode, which has no limit, and is encoded here.
std::optional<std::string> unicode_to_ascii(std::string_view domain) {
  const std::u32string mapped =
      icu_has_newer_mappings ? to_utf32(domain) : apply_newer_mappings(domain);
  std::optional<std::u32string> normalized;
  if (!icu_has_newer_code_points) {
    normalized = uts46_normalized(mapped);
    if (normalized && needs_stand_ins(*normalized)) return through_unicode(normalized);
  }
  bool too_long = false;
  std::optional<std::string> ascii = run_icu(uidna_nameToASCII_UTF8, to_utf8(mapped), &too_long);
  if (!too_long) return ascii;
  if (!normalized) normalized = uts46_normalized(mapped);
  return through_unicode(normalized);
}

}  // namespace talvane::url
