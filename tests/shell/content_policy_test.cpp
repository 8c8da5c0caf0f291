#include "shell/content_policy.h"

#include <gtest/gtest.h>

namespace talvane::shell {
namespace {

struct PolicyCase {
  const char* policy;
  const char* expected;
};

TEST(StyleNonce, IsAddedToTheFirstStyleSrcDirectiveOnly) {
  const PolicyCase cases[] = {
      {"default-src 'self'; style-src 'self' 'unsafe-inline'",
       "default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-N'"},
      {"STYLE-SRC 'self';default-src 'none'", "STYLE-SRC 'self' 'nonce-N'; default-src 'none'"},
      {"  style-src   'self' ;; img-src *  ", "style-src   'self' 'nonce-N'; img-src *"},
      // A repeated directive is ignored by the browser, so it gains nothing.
      {"style-src 'self'; style-src *", "style-src 'self' 'nonce-N'; style-src *"},
      // Neither of these is style-src itself.
      {"style-src-elem 'self'; default-src 'self'",
       "style-src-elem 'self'; default-src 'self'; style-src 'nonce-N'"},
      {"", "style-src 'nonce-N'"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_style_nonce(c.policy, "N"), c.expected) << c.policy;
}

TEST(StyleNonce, FillsEveryPlaceholderAndNothingElse) {
  EXPECT_EQ(fill_nonce(R"(<style nonce="{{nonce}}"></style><b nonce="{{nonce}}">{{ nonce }})", "abc"),
            R"(<style nonce="abc"></style><b nonce="abc">{{ nonce }})");
  EXPECT_EQ(fill_nonce("{{nonce", "abc"), "{{nonce");
  EXPECT_EQ(fill_nonce("", "abc"), "");
}

}  // namespace
}  // namespace talvane::shell
