// The portable UTS #46 processing, which the Windows build uses, against
// ICU's, which the Linux build uses, on every non-ASCII host of the
// web-platform-tests data: the two must agree, so that both builds give
// every address the same host.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "json.h"
#include "url/idna.h"
#include "url/uts46/uts46.h"

namespace talvane::url {
namespace {

std::vector<std::string> non_ascii_inputs(const std::string& name, const char* key) {
  std::ifstream file(std::string(WPT_URL_DIR) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  const std::optional<json::Value> document = json::parse(text.str());
  std::vector<std::string> inputs;
  if (!document || document->array() == nullptr) return inputs;
  for (const json::Value& item : *document->array()) {
    const json::Value* value = item.object() != nullptr ? item.member(key) : nullptr;
    if (value == nullptr || value->string() == nullptr) continue;
    const std::string& input = *value->string();
    const bool ascii = std::all_of(input.begin(), input.end(), [](char c) { return (c & 0x80) == 0; });
    if (!ascii) inputs.push_back(input);
  }
  return inputs;
}

TEST(Uts46, AgreesWithIcuOnEveryNonAsciiInputOfTheTestData) {
  int compared = 0;
  for (const auto& [name, key] : {std::pair{"IdnaTestV2.json", "input"}, std::pair{"toascii.json", "input"},
                                  std::pair{"urltestdata.json", "input"}}) {
    for (const std::string& input : non_ascii_inputs(name, key)) {
      SCOPED_TRACE(std::string(name) + ": " + json::quote(input));
      EXPECT_EQ(uts46::to_ascii(input), unicode_to_ascii(input));
      ++compared;
    }
  }
  EXPECT_GT(compared, 1000);
}

// Beyond the test data: what NFC composes across a mark, Hangul built
// from its jamo, a joiner after a virama, and malformed UTF-8.
TEST(Uts46, AgreesWithIcuOnNormalizationAndJoiners) {
  for (const std::string input : {"a\xCC\x81\xCC\xA3.com", "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8",
                                  "\xE0\xA4\x95\xE0\xA5\x8D\xE2\x80\x8D\xE0\xA4\xB7", "\xE0\xA4\x95\xE2\x80\x8D",
                                  "\xD9\x84\xE2\x80\x8C\xD9\x84", "a\xFF", "\xC3"}) {
    SCOPED_TRACE(json::quote(input));
    EXPECT_EQ(uts46::to_ascii(input), unicode_to_ascii(input));
  }
}

}  // namespace
}  // namespace talvane::url
