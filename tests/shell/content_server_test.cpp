/*
 * Checks how a ContentServer turns an asset key into an answer with a status, a body, a MIME type
 * and, for a page, a content security policy. Most tests build the server from one small asset map
 * and policy, then read the nonce back out of the page's body and compare body and policy with
 * what that nonce should produce. Where randomness matters, a test passes its own source as the
 * third argument, either to count requests or to fail. The last server test uses the application's
 * own configuration instead.
 */
#include "shell/content_server.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "config/app_config.h"
#include "shell/content_policy.h"

namespace talvane::shell {
namespace {

// The logo's length is spelled out because a string_view made from the bare literal would end at
// the NUL, after 4 of its 6 bytes.
const EmbeddedAssets assets = {
    {"/index.html", R"(<style nonce="{{nonce}}">p {}</style><p nonce="{{nonce}}">)"},
    {"/app.css", "p { color: red }"},
    {"/logo.PNG", std::string_view("\x89PNG\0\x01", 6)},
};
constexpr const char* policy = "default-src 'self'; style-src 'self'";

// The nonce that a page's answer carries in its first placeholder.
std::string nonce_in(const std::string& body) {
  std::smatch match;
  // EXPECT lets the function go on after a miss. The match is then empty, and the empty string
  // returned fails the caller's own assertion.
  EXPECT_TRUE(std::regex_search(body, match, std::regex(R"re(nonce="([^"]*)")re")));
  return match.size() > 1 ? match[1].str() : "";
}

TEST(ContentServer, APageGetsAFreshNonceInItsBodyAndInItsPolicy) {
  const ContentServer server(assets, policy);
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const auto answer = server.answer("/index.html");
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.mime_type, "text/html; charset=utf-8");
    const std::string nonce = nonce_in(answer.body);
    ASSERT_EQ(nonce.size(), 24u);  // 16 bytes in base64
    // Five groups of 3 bytes give 20 characters, and the sixteenth byte gives 2 more and the
    // padding.
    EXPECT_TRUE(std::regex_match(nonce, std::regex("[A-Za-z0-9+/]{22}==")));
    // nonce_in reads the first placeholder only. Filling the asset again shows that the second one
    // got the same value.
    EXPECT_EQ(answer.body, fill_nonce(assets.at("/index.html"), nonce));
    ASSERT_TRUE(answer.content_security_policy);
    EXPECT_EQ(*answer.content_security_policy, with_style_nonce(policy, nonce));
    seen.insert(nonce);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(ContentServer, OtherFilesAreServedAsTheyAreWithTheirTypeAndNoPolicy) {
  int asked = 0;
  // The source claims success without writing anything, which is enough here: the count must stay
  // at 0, as files other than pages draw no random bytes.
  const ContentServer server(assets, policy,
                             [&](std::span<std::uint8_t>) { return ++asked, true; });
  const auto css = server.answer("/app.css");
  EXPECT_EQ(css.status, 200);
  EXPECT_EQ(css.body, "p { color: red }");
  EXPECT_EQ(css.mime_type, "text/css");
  EXPECT_FALSE(css.content_security_policy);
  const auto png = server.answer("/logo.PNG");
  EXPECT_EQ(png.body, assets.at("/logo.PNG"));
  EXPECT_EQ(png.mime_type, "image/png");
  EXPECT_EQ(asked, 0);
}

TEST(ContentServer, RefusesUnknownKeysAndPagesWithoutARandomSource) {
  const ContentServer server(assets, policy, [](std::span<std::uint8_t> bytes) {
    bytes[0] = 7;  // what a failing source leaves must not be used
    return false;
  });
  // Keys match exactly: a missing leading slash, another case, a trailing slash or a dot segment
  // is not normalised.
  for (const char* key : {"index.html", "/INDEX.HTML", "/index.html/", "", "/../index.html"}) {
    const auto answer = server.answer(key);
    EXPECT_EQ(answer.status, 404) << key;
    EXPECT_TRUE(answer.body.empty()) << key;
  }
  const auto page = server.answer("/index.html");
  EXPECT_EQ(page.status, 500);
  EXPECT_TRUE(page.body.empty());
  EXPECT_FALSE(page.content_security_policy);
  // A file that needs no nonce is still served while the random source fails.
  EXPECT_EQ(server.answer("/app.css").status, 200);
}

TEST(ContentServer, TheLoadingPageCarriesTheNonceOfItsPolicy) {
  const AppConfig config = make_app_config(std::nullopt);
  const ContentServer server(config.assets, config.content_security_policy);
  const auto answer = server.answer(content_key("index.html"));
  ASSERT_EQ(answer.status, 200);
  const std::string nonce = nonce_in(answer.body);
  ASSERT_FALSE(nonce.empty());
  EXPECT_EQ(answer.body.find("{{nonce}}"), std::string::npos);
  ASSERT_TRUE(answer.content_security_policy);
  // A browser applies an inline style only if the policy names the nonce that the element carries.
  EXPECT_NE(answer.content_security_policy->find("'nonce-" + nonce + "'"), std::string::npos);
}

TEST(ContentServer, MimeTypesFollowTheExtensionInAnyCase) {
  // Only what follows the last dot counts, so "/a.html.gz" is no page, and "/html" has no
  // extension at all.
  const std::pair<const char*, const char*> cases[] = {
      {"/a.html", "text/html; charset=utf-8"},
      {"/A.HTM", "text/html; charset=utf-8"},
      {"/a.js", "text/javascript"},
      {"/a.svg", "image/svg+xml"},
      {"/a.json", "application/json"},
      {"/html", "application/octet-stream"},
      {"/a.html.gz", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(mime_type_of(key), type) << key;
}

}  // namespace
}  // namespace talvane::shell
