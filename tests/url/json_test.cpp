/*
 * Checks the JSON reader on escapes, malformed text and nesting depth, and checks that quote and
 * parse undo each other.
 */
#include <gtest/gtest.h>

#include <string>

#include "json.h"

namespace talvane::json {
namespace {

TEST(Json, SurrogateEscapesBecomeUtf8OrReplacementCharacters) {
  struct Case {
    const char* text;
    const char* utf8;
  };
  // A valid pair joins into one code point: 0x10000 + (0x35 << 10) + 0x130 = U+1D530. A lone half
  // becomes U+FFFD, and the text after it is kept.
  const Case cases[] = {
      {R"("\ud835\udd30")", "\xF0\x9D\x94\xB0"},
      {R"("a\ud800b")", "a\xEF\xBF\xBD" "b"},
      {R"("\udc00\ud800")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {R"("\ud800\u0041")", "\xEF\xBF\xBD" "A"},
      {R"("\u00e9\/\t")", "\xC3\xA9/\t"},
  };
  for (const Case& c : cases) {
    const auto value = parse(c.text);
    ASSERT_TRUE(value.has_value() && value->string() != nullptr) << c.text;
    EXPECT_EQ(*value->string(), c.utf8) << c.text;
  }
}

TEST(Json, RejectsWhatIsNotExactlyOneValue) {
  for (const char* text : {"", "[1,]", "{\"a\" 1}", "\"open", "[1] 2", "\"\\x\"", "\"\x01\"", "tru"}) {
    EXPECT_FALSE(parse(text).has_value()) << text;
  }
  // The brackets balance, so only the depth can be the reason for refusal.
  EXPECT_FALSE(parse(std::string(100, '[') + std::string(100, ']')).has_value())
      << "nesting past the depth limit";
}

TEST(Json, QuotedTextReadsBackAsItself) {
  const std::string text = "a\"b\\c\n\x01\x7F\xC3\xA9";
  const auto value = parse(quote(text));
  ASSERT_TRUE(value.has_value() && value->string() != nullptr);
  EXPECT_EQ(*value->string(), text);
}

}  // namespace
}  // namespace talvane::json
