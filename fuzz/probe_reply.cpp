// Feeds arbitrary first bytes of a reply to the health check and compares it
// with a reading built on ICU: the lossy UTF-8 decoding must match ICU's
// (one U+FFFD per maximal invalid subpart), and "healthy" must mean exactly
// an "HTTP/1." start whose second White_Space-separated word is "200".
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf8.h"
#include "server/probe_parts.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

std::string icu_lossy(std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  std::vector<UChar> units(bytes.size() + 1);
  int32_t unit_count = 0;
  u_strFromUTF8WithSub(units.data(), static_cast<int32_t>(units.size()), &unit_count,
                       bytes.data(), static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr, &status);
  require(U_SUCCESS(status));
  std::string text(bytes.size() * 3 + 1, '\0');
  int32_t byte_count = 0;
  u_strToUTF8(text.data(), static_cast<int32_t>(text.size()), &byte_count, units.data(),
              unit_count, &status);
  require(U_SUCCESS(status));
  text.resize(static_cast<std::size_t>(byte_count));
  return text;
}

std::vector<std::string> white_space_words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  int32_t offset = 0;
  const auto length = static_cast<int32_t>(text.size());
  while (offset < length) {
    const int32_t start = offset;
    UChar32 c = 0;
    U8_NEXT(text.data(), offset, length, c);
    if (u_isUWhiteSpace(c)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start));
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

bool reference_healthy(std::string_view bytes) {
  const std::string text = icu_lossy(bytes);
  if (!text.starts_with("HTTP/1.")) return false;
  const auto words = white_space_words(text);
  return words.size() >= 2 && words[1] == "200";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view received(reinterpret_cast<const char*>(data), size);
  require(talvane::utf8::decode_lossy(received) == icu_lossy(received));
  require(talvane::probe::is_healthy_reply(received) == reference_healthy(received));
  return 0;
}
