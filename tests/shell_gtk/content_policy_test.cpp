#include "shell/gtk/content_policy.h"

#include <gtest/gtest.h>

#include <set>

namespace talvane::shell::gtk {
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

TEST(StyleNonce, IsFreshBase64OfSixteenBytes) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const auto nonce = fresh_nonce();
    ASSERT_TRUE(nonce);
    ASSERT_EQ(nonce->size(), 24u);
    EXPECT_EQ(nonce->substr(22), "==");
    EXPECT_EQ(nonce->find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    seen.insert(*nonce);
  }
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace talvane::shell::gtk
