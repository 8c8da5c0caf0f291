#include "url/idna.h"

#include <unicode/uidna.h>
#include <unicode/utf8.h>
#include <unicode/uvernum.h>

#include <algorithm>
#include <climits>
#include <memory>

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
// off left out.
std::optional<std::string> run_icu(IcuConversion conversion, std::string_view domain) {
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

// Code points that ICU's table does not know yet go through ICU's
// processing as a stand-in of the same kind (a CJK ideograph: strong
// left-to-right, no joining, stable under normalization), and the Punycode
// is computed here from the real code points.
std::optional<std::string> to_ascii_with_stand_ins(std::u32string domain) {
  std::u32string originals;
  constexpr char32_t candidates[] = {0x4E00, 0x4E01, 0x4E03, 0x4E07};
  const auto stand_in = std::find_if(std::begin(candidates), std::end(candidates), [&](char32_t c) {
    return domain.find(c) == std::u32string::npos;
  });
  if (stand_in == std::end(candidates)) return std::nullopt;
  for (char32_t& c : domain) {
    if (!is_newer_valid(c)) continue;
    originals.push_back(c);
    c = *stand_in;
  }
  const std::optional<std::string> processed = run_icu(uidna_nameToUnicodeUTF8, to_utf8(domain));
  if (!processed) return std::nullopt;
  std::u32string unicode = to_utf32(*processed);
  std::size_t next_original = 0;
  for (char32_t& c : unicode) {
    if (c != *stand_in) continue;
    if (next_original == originals.size()) return std::nullopt;
    c = originals[next_original++];
  }
  if (next_original != originals.size()) return std::nullopt;
  std::string ascii;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = unicode.find(U'.', start);
    const std::u32string_view label = std::u32string_view(unicode).substr(
        start, dot == std::u32string::npos ? std::u32string::npos : dot - start);
    if (std::all_of(label.begin(), label.end(), [](char32_t c) { return c < 0x80; })) {
      for (char32_t c : label) ascii.push_back(static_cast<char>(c));
    } else {
      const std::optional<std::string> encoded = punycode_encode(label);
      if (!encoded) return std::nullopt;
      ascii += "xn--" + *encoded;
    }
    if (dot == std::u32string::npos) return ascii;
    ascii.push_back('.');
    start = dot + 1;
  }
}

}  // namespace

std::optional<std::string> unicode_to_ascii(std::string_view domain) {
  if (icu_has_newer_mappings) return run_icu(uidna_nameToASCII_UTF8, domain);
  std::u32string mapped = apply_newer_mappings(domain);
  const bool has_newer_code_points =
      !icu_has_newer_code_points && std::any_of(mapped.begin(), mapped.end(), is_newer_valid);
  if (has_newer_code_points) return to_ascii_with_stand_ins(std::move(mapped));
  return run_icu(uidna_nameToASCII_UTF8, to_utf8(mapped));
}

}  // namespace talvane::url
