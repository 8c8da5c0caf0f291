// Writes, as C++, what the portable UTS #46 processing needs to know of each
// code point, read from this machine's ICU: the IDNA mapping and status,
// the canonical decompositions, compositions and combining classes of NFC,
// and the properties of the bidi and joiner rules. ICU's table is corrected
// with the same newer IDNA mappings that the Linux build applies at run
// time, so that both builds follow one table.
#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/uvernum.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "url/icu/newer_unicode.h"

namespace {

constexpr char32_t last_code_point = 0x10FFFF;
constexpr char32_t replacement_character = 0xFFFD;

bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool is_hangul_syllable(char32_t c) { return c >= 0xAC00 && c <= 0xD7A3; }

std::u32string to_utf32(const std::u16string& text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    UChar32 c = 0;
    U16_NEXT(text.data(), i, text.size(), c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

std::u16string to_utf16(char32_t c) {
  std::u16string out;
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    out.push_back(static_cast<char16_t>(U16_LEAD(c)));
    out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
  }
  return out;
}

// The normalizers are ICU's own instances; the two IDNA objects are ours.
struct Icu {
  Icu() = default;
  Icu(const Icu&) = delete;
  Icu& operator=(const Icu&) = delete;
  ~Icu() {
    uidna_close(transitional);
    uidna_close(nontransitional);
  }

  const UNormalizer2* uts46 = nullptr;
  const UNormalizer2* nfc = nullptr;
  const UNormalizer2* nfd = nullptr;
  UIDNA* transitional = nullptr;
  UIDNA* nontransitional = nullptr;
};

bool open_icu(Icu& icu) {
  UErrorCode status = U_ZERO_ERROR;
  icu.uts46 = unorm2_getInstance(nullptr, "uts46", UNORM2_COMPOSE, &status);
  icu.nfc = unorm2_getNFCInstance(&status);
  icu.nfd = unorm2_getNFDInstance(&status);
  icu.transitional = uidna_openUTS46(0, &status);
  icu.nontransitional = uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_UNICODE, &status);
  return U_SUCCESS(status);
}

std::u32string normalize(const UNormalizer2* normalizer, char32_t c) {
  const std::u16string input = to_utf16(c);
  char16_t output[64];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = unorm2_normalize(normalizer, input.data(), static_cast<int32_t>(input.size()),
                                          output, 64, &status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string("normalization failed: ") + u_errorName(status));
  return to_utf32(std::u16string(output, static_cast<std::size_t>(length)));
}

std::u16string label_to_unicode(const UIDNA* idna, char32_t c) {
  const std::u16string input = to_utf16(c);
  char16_t output[64];
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = uidna_labelToUnicode(idna, input.data(), static_cast<int32_t>(input.size()),
                                              output, 64, &info, &status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string("IDNA processing failed: ") + u_errorName(status));
  return std::u16string(output, static_cast<std::size_t>(length));
}

// The values of the enums in url/uts46/tables.h.
enum Status { valid, mapped, deviation, disallowed, ignored };
enum Bidi { bidi_l, bidi_r, bidi_al, bidi_en, bidi_es, bidi_et, bidi_an, bidi_cs, bidi_nsm, bidi_bn, bidi_on, bidi_other };
enum Joining { joining_u, joining_d, joining_l, joining_r, joining_t };

struct Idna {
  Status status;
  std::u32string mapping;
};

const talvane::url::NewerMapping* newer_mapping(char32_t c) {
  for (const talvane::url::NewerMapping& mapping : talvane::url::newer_mappings) {
    if (c >= mapping.first && c <= mapping.last) return &mapping;
  }
  return nullptr;
}

// ICU's data for UTS #46 maps each code point and normalizes the result to
// NFC in one step, with U+FFFD for what is disallowed; deviations are the
// code points that transitional processing maps otherwise.
Idna idna_of(const Icu& icu, char32_t c) {
  if (is_surrogate(c) || c == replacement_character) return {disallowed, {}};
  if (const talvane::url::NewerMapping* newer = newer_mapping(c)) {
    if (!newer->target) return {ignored, {}};
    return {mapped, {static_cast<char32_t>(*newer->target + (c - newer->first))}};
  }
  for (const talvane::url::NewerValidRange& range : talvane::url::newer_valid_ranges) {
    if (c >= range.first && c <= range.last) return {valid, {}};
  }
  const std::u32string result = normalize(icu.uts46, c);
  if (result.empty()) return {ignored, {}};
  if (result.find(replacement_character) != std::u32string::npos) return {disallowed, {}};
  if (result != std::u32string(1, c)) return {mapped, result};
  if (label_to_unicode(icu.transitional, c) != label_to_unicode(icu.nontransitional, c)) {
    return {deviation, {}};
  }
  return {valid, {}};
}

Bidi bidi_of(char32_t c) {
  switch (u_charDirection(static_cast<UChar32>(c))) {
    case U_LEFT_TO_RIGHT: return bidi_l;
    case U_RIGHT_TO_LEFT: return bidi_r;
    case U_RIGHT_TO_LEFT_ARABIC: return bidi_al;
    case U_EUROPEAN_NUMBER: return bidi_en;
    case U_EUROPEAN_NUMBER_SEPARATOR: return bidi_es;
    case U_EUROPEAN_NUMBER_TERMINATOR: return bidi_et;
    case U_ARABIC_NUMBER: return bidi_an;
    case U_COMMON_NUMBER_SEPARATOR: return bidi_cs;
    case U_DIR_NON_SPACING_MARK: return bidi_nsm;
    case U_BOUNDARY_NEUTRAL: return bidi_bn;
    case U_OTHER_NEUTRAL: return bidi_on;
    default: return bidi_other;
  }
}

Joining joining_of(char32_t c) {
  switch (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_JOINING_TYPE)) {
    case U_JT_DUAL_JOINING: return joining_d;
    case U_JT_LEFT_JOINING: return joining_l;
    case U_JT_RIGHT_JOINING: return joining_r;
    case U_JT_TRANSPARENT: return joining_t;
    default: return joining_u;
  }
}

bool is_mark(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0; }

std::string hex(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(c));
  return text;
}

// A pool of code point sequences, each written once.
struct Pool {
  std::u32string text;
  std::size_t add(const std::u32string& sequence) {
    const std::size_t found = text.find(sequence);
    if (found != std::u32string::npos) return found;
    text += sequence;
    return text.size() - sequence.size();
  }
};

void write_pool(std::ostream& out, const char* name, const std::u32string& pool) {
  out << "constexpr char32_t " << name << "_data[] = {";
  for (std::size_t i = 0; i < pool.size(); ++i) out << (i % 12 == 0 ? "\n    " : " ") << hex(pool[i]) << ",";
  out << "\n};\nconst std::u32string_view " << name << "(" << name << "_data, " << pool.size() << ");\n\n";
}

// Runs of code points with one status; a mapped run maps its first code
// point to one code point and the others to the ones that follow it.
std::size_t write_idna(std::ostream& out, const Icu& icu) {
  struct Run {
    char32_t first;
    Status status;
    std::u32string mapping;
  };
  std::vector<Run> runs;
  for (char32_t c = 0; c <= last_code_point; ++c) {
    Idna idna = idna_of(icu, c);
    if (!runs.empty()) {
      const Run& last = runs.back();
      const std::size_t length = c - last.first;
      const bool continues =
          last.status == idna.status &&
          (idna.status != mapped || (idna.mapping.size() == 1 && last.mapping.size() == 1 &&
                                     idna.mapping[0] == last.mapping[0] + length));
      if (continues) continue;
    }
    runs.push_back({c, idna.status, std::move(idna.mapping)});
  }
  Pool pool;
  out << "constexpr IdnaRun idna_runs_data[] = {";
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Run& run = runs[i];
    const std::size_t offset = run.mapping.empty() ? 0 : pool.add(run.mapping);
    if (offset > 0xFFFF || run.mapping.size() > 0xFF) throw std::runtime_error("mapping pool too large");
    out << (i % 3 == 0 ? "\n    " : " ") << "{" << hex(run.first) << ", " << offset << ", " << run.mapping.size()
        << ", IdnaStatus{" << run.status << "}},";
  }
  out << "\n};\nconst std::span<const IdnaRun> idna_runs(idna_runs_data);\n\n";
  write_pool(out, "idna_mappings", pool.text);
  return runs.size() * sizeof(std::uint64_t) + pool.text.size() * sizeof(char32_t);
}

std::size_t write_normalization(std::ostream& out, const Icu& icu) {
  Pool pool;
  std::size_t count = 0;
  out << "constexpr Decomposition decompositions_data[] = {";
  for (char32_t c = 0; c <= last_code_point; ++c) {
    if (is_surrogate(c) || is_hangul_syllable(c)) continue;
    const std::u32string decomposed = normalize(icu.nfd, c);
    if (decomposed == std::u32string(1, c)) continue;
    const std::size_t offset = pool.add(decomposed);
    if (offset > 0xFFFF) throw std::runtime_error("decomposition pool too large");
    out << (count++ % 4 == 0 ? "\n    " : " ") << "{" << hex(c) << ", " << offset << ", " << decomposed.size()
        << "},";
  }
  out << "\n};\nconst std::span<const Decomposition> decompositions(decompositions_data);\n\n";
  write_pool(out, "decomposed", pool.text);
  std::size_t size = count * 8 + pool.text.size() * 4;

  count = 0;
  out << "constexpr Composition compositions_data[] = {";
  std::vector<std::pair<std::pair<char32_t, char32_t>, char32_t>> pairs;
  for (char32_t c = 0; c <= last_code_point; ++c) {
    if (is_surrogate(c) || is_hangul_syllable(c)) continue;
    char16_t raw[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = unorm2_getRawDecomposition(icu.nfc, static_cast<UChar32>(c), raw, 8, &status);
    if (U_FAILURE(status) || length <= 0) continue;
    const std::u32string parts = to_utf32(std::u16string(raw, static_cast<std::size_t>(length)));
    if (parts.size() != 2) continue;
    if (unorm2_composePair(icu.nfc, static_cast<UChar32>(parts[0]), static_cast<UChar32>(parts[1])) !=
        static_cast<UChar32>(c)) {
      continue;
    }
    pairs.push_back({{parts[0], parts[1]}, c});
  }
  std::sort(pairs.begin(), pairs.end());
  for (const auto& [parts, composite] : pairs) {
    out << (count++ % 3 == 0 ? "\n    " : " ") << "{" << hex(parts.first) << ", " << hex(parts.second) << ", "
        << hex(composite) << "},";
  }
  out << "\n};\nconst std::span<const Composition> compositions(compositions_data);\n\n";
  size += count * 12;

  count = 0;
  out << "constexpr CombiningClassRun combining_classes_data[] = {";
  std::uint8_t previous = 0;
  for (char32_t c = 0; c <= last_code_point + 1; ++c) {
    const std::uint8_t ccc = c > last_code_point ? 0 : u_getCombiningClass(static_cast<UChar32>(c));
    if (ccc == previous) continue;
    out << (count++ % 4 == 0 ? "\n    " : " ") << "{" << hex(c) << ", " << unsigned{ccc} << "},";
    previous = ccc;
  }
  out << "\n};\nconst std::span<const CombiningClassRun> combining_classes(combining_classes_data);\n\n";
  return size + count * 8;
}

std::size_t write_properties(std::ostream& out) {
  std::size_t count = 0;
  out << "constexpr PropertyRun property_runs_data[] = {";
  int previous = -1;
  for (char32_t c = 0; c <= last_code_point; ++c) {
    const int bidi = bidi_of(c);
    const int joining = joining_of(c);
    const int mark = is_mark(c) ? 1 : 0;
    const int key = bidi << 8 | joining << 4 | mark;
    if (key == previous) continue;
    out << (count++ % 3 == 0 ? "\n    " : " ") << "{" << hex(c) << ", Bidi{" << bidi << "}, Joining{" << joining
        << "}, " << (mark ? "true" : "false") << "},";
    previous = key;
  }
  out << "\n};\nconst std::span<const PropertyRun> property_runs(property_runs_data);\n\n";
  return count * 8;
}

int run(const char* path) {
  Icu icu;
  if (!open_icu(icu)) {
    std::cerr << "uts46-tables: ICU's IDNA and normalization data cannot be opened\n";
    return 1;
  }
  // Written aside and renamed, so that a failed run leaves no table that
  // looks finished.
  const std::string partial = std::string(path) + ".partial";
  std::ofstream out(partial, std::ios::binary);
  out << "// Written by tools/uts46-tables from ICU " << U_ICU_VERSION << " (Unicode " << U_UNICODE_VERSION
      << "); do not edit.\n#include \"url/uts46/tables.h\"\n\nnamespace talvane::url::uts46 {\n\n";
  std::size_t size = write_idna(out, icu);
  size += write_normalization(out, icu);
  size += write_properties(out);
  out << "}  // namespace talvane::url::uts46\n";
  out.close();
  if (!out || std::rename(partial.c_str(), path) != 0) {
    std::cerr << "uts46-tables: cannot write " << path << "\n";
    return 1;
  }
  std::cout << "uts46-tables: " << size / 1024 << " KiB of tables from ICU " << U_ICU_VERSION << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: uts46-tables OUTPUT.cpp\n";
    return 2;
  }
  try {
    return run(argv[1]);
  } catch (const std::exception& error) {
    std::cerr << "uts46-tables: " << error.what() << "\n";
    return 1;
  }
}
