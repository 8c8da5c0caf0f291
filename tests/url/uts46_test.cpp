// The portable UTS #46 processing, which the Windows build uses, against
// ICU's, which the Linux build uses, on every non-ASCII host of the
// web-platform-tests data: the two must agree, so that both builds give
// every address the same host.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "json.h"
#include "url/idna.h"
#include "url/punycode.h"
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

// Where the two once parted, each with the answer that RFC 3492 and UTS #46
// give: a delimiter with nothing before it is no delimiter, and then no
// digit; a code point newer than ICU's Unicode is as valid inside an ACE
// label as outside one; and no length limits a label, ICU's own limit on
// the labels it encodes notwithstanding.
TEST(Uts46, AgreesWithIcuWhereTheyOncePartedAndBothAreRight) {
  const std::string long_label = "\xC3\xBC" + std::string(1000, 'a');
  const std::string long_ace_tail = *punycode_encode(U"\u00FC" + std::u32string(1000, U'a'));
  struct Case {
    std::string input;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"xn---p7vtsjh.\xC3\xA9", std::nullopt},
      {"\xC3\xA9.xn---ls8h", std::nullopt},
      {"\xC3\xA9.xn--ls8h", "xn--9ca.xn--ls8h"},
      {"\xF0\xB2\x8E\xB0", "xn--031o"},                    // U+323B0 as it is
      {"\xC3\xA9.xn--031o", "xn--9ca.xn--031o"},              // and in an ACE label
      {"\xC3\xA9.XN--031O", "xn--9ca.xn--031o"},
      {"\xC3\xA9\xE3\x80\x82xn--8-nz65a", "xn--9ca.xn--8-nz65a"},
      {"\xC3\xA9.xn--8-nz65A", "xn--9ca.xn--8-nz65a"},
      {"\xC3\xA9.xn--dca99122b", std::nullopt},               // with a capital, which is no ACE's
      {long_label, "xn--" + long_ace_tail},
      {long_label + ".\xF0\xB2\x8E\xB0", "xn--" + long_ace_tail + ".xn--031o"},
      {"\xC3\xA9.xn--" + long_ace_tail, "xn--9ca.xn--" + long_ace_tail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(json::quote(c.input.substr(0, 80)));
    EXPECT_EQ(uts46::to_ascii(c.input), c.expected);
    EXPECT_EQ(unicode_to_ascii(c.input), c.expected);
  }
}

// Domains made up from pieces where the two implementations could part:
// letters of several scripts and cases, marks that NFC composes, right-to-
// left letters and digits, joiners after a virama, dots of other scripts,
// code points the ICU here is too old for or maps otherwise, and ACE
// labels, from the encoder or damaged, of any length.
class DomainMaker {
 public:
  explicit DomainMaker(unsigned seed) : random_(seed) {}

  std::string domain() {
    std::string text;
    const int labels = 1 + pick(3);
    for (int i = 0; i < labels; ++i) {
      if (i > 0) text += pick(6) == 0 ? "\xE3\x80\x82" : ".";
      text += label();
    }
    return text;
  }

 private:
  int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }

  // Mostly of one script, so that many pass the bidi and joiner rules.
  std::u32string unicode_label() {
    static const std::u32string_view scripts[] = {
        U"aZ9-\u00DF\u00E9\u00C9\u0301\u0323\u1E9E\uFF21\u00AD\U000E0100\u2132\u04C0",
        U"\u4E00\u2F86\u3164\U000323B0\U000323B1\U0003347F\U00033480\U0002F868\u180E",
        U"\u0627\u0628\u0644\u0661\u0660\u06F0\u200C\u05D0",
        U"\u0915\u094D\u0937\u200D\u0301",
        U"\u03C2\u03C3\u03A3\u10A0\u2D00\U0001F4A9",
    };
    std::u32string pool(scripts[pick(std::size(scripts))]);
    if (pick(6) == 0) pool += scripts[pick(std::size(scripts))];
    const int lengths[] = {1, 2, 3, 5, 8, 20, 60, 64, 200, 1200};
    const int length = lengths[pick(std::size(lengths))];
    std::u32string label;
    for (int i = 0; i < length; ++i) label.push_back(pool[pick(static_cast<int>(pool.size()))]);
    return label;
  }

  std::string label() {
    const std::u32string unicode = unicode_label();
    if (pick(3) != 0) return to_utf8(unicode);
    std::string ace = "xn--" + punycode_encode(unicode).value_or("a");
    switch (pick(6)) {
      case 0: ace.insert(4, "-"); break;                           // a delimiter with nothing before
      case 1: ace.back() = 'A'; break;                             // a digit changed
      case 2: ace[0] = 'X'; break;                                 // the prefix in capitals
      case 3: ace.erase(ace.size() - 1); break;                    // cut short
      default: break;
    }
    return ace;
  }

  static std::string to_utf8(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) json::append_utf8(out, c);
    return out;
  }

  std::mt19937 random_;
};

TEST(Uts46, AgreesWithIcuOnGeneratedDomains) {
  DomainMaker maker(46);
  int differences = 0;
  int accepted = 0;
  for (int i = 0; i < 10000; ++i) {
    const std::string input = maker.domain();
    const auto portable = uts46::to_ascii(input);
    const auto icu = unicode_to_ascii(input);
    if (portable) ++accepted;
    if (portable != icu && ++differences <= 20) {
      ADD_FAILURE() << json::quote(input) << ": portable " << portable.value_or("(refused)")
                    << ", ICU " << icu.value_or("(refused)");
    }
  }
  EXPECT_EQ(differences, 0);
  // Both ways must be well exercised, not a run of refusals.
  EXPECT_GT(accepted, 1000);
  EXPECT_LT(accepted, 9000);
}

}  // namespace
}  // namespace talvane::url
