/*
 * Checks the verdict judge_navigation gives on a request: leave it to the engine, hand it to the
 * mail program or the browser, or refuse it. The first test runs a table of addresses against the
 * new-window and user-gesture flags. The second keeps one embedded address and switches the other
 * flags step by step.
 */
#include "shell/navigation_rule.h"

#include <gtest/gtest.h>

namespace talvane::shell {
namespace {

using V = NavigationVerdict;

// The two flags stand side by side in each row, new_window first: "false, true" is a click that
// stays in the same window.
struct Case {
  const char* address;
  bool new_window;
  bool user_gesture;
  V verdict;
};

TEST(NavigationRule, SendsWhatTheUserStartedWhereItBelongsAndRefusesTheRest) {
  // Schemes match in any case, as "HTTPS" and "MailTo" show. An address without a valid scheme is
  // refused even after a click: ":empty" has nothing before its colon, and "1http" begins with a
  // digit.
  const Case cases[] = {
      // Same window: web pages, and what the engine makes itself, stay.
      {"http://127.0.0.1:8765/projects", false, false, V::engine},
      {"https://example.com/", false, true, V::engine},
      {"HTTPS://example.com/", false, false, V::engine},
      {"about:blank", false, false, V::engine},
      {"data:text/html,hi", false, false, V::engine},
      {"blob:http://127.0.0.1:8765/0b6d", false, false, V::engine},
      // Mail, from a click only.
      {"mailto:someone@example.com", false, true, V::mail},
      {"MailTo:someone@example.com", true, true, V::mail},
      {"mailto:someone@example.com", false, false, V::refuse},
      {"mailto:someone@example.com", true, false, V::refuse},
      // New windows: web addresses to the browser, from a click only.
      {"http://127.0.0.1:8765/other", true, true, V::browser},
      {"https://example.com/", true, true, V::browser},
      {"https://example.com/", true, false, V::refuse},
      {"about:blank", true, true, V::refuse},
      {"data:text/html,hi", true, true, V::refuse},
      // Every other scheme, clicked or not.
      {"file:///etc/passwd", false, true, V::refuse},
      {"ftp://example.com/", false, true, V::refuse},
      {"vnd.custom+x-1:open", true, true, V::refuse},
      {"tel:+100", false, true, V::refuse},
      {"no scheme at all", false, true, V::refuse},
      {":empty", true, true, V::refuse},
      {"1http://example.com/", false, true, V::refuse},
  };
  for (const auto& c : cases) {
    // The embedded-content members are not named here and keep their defaults.
    const NavigationRequest request{.address = c.address, .new_window = c.new_window,
                                    .user_gesture = c.user_gesture};
    EXPECT_EQ(judge_navigation(request), c.verdict)
        << c.address << (c.new_window ? " new window" : "") << (c.user_gesture ? " clicked" : "");
  }
}

TEST(NavigationRule, OnlyTheEmbeddedContentLeadsIntoItself) {
  // A click makes no difference to any of the four verdicts below.
  for (bool user_gesture : {false, true}) {
    NavigationRequest request{.address = "talvane://localhost/index.html",
                              .user_gesture = user_gesture, .to_embedded_content = true};
    EXPECT_EQ(judge_navigation(request), V::refuse);
    request.new_window = true;
    EXPECT_EQ(judge_navigation(request), V::refuse);
    // The request is reused and new_window is still set, so coming from embedded content is not
    // enough by itself. Only with new_window cleared as well does the engine get it.
    request.from_embedded_content = true;
    EXPECT_EQ(judge_navigation(request), V::refuse);
    request.new_window = false;
    EXPECT_EQ(judge_navigation(request), V::engine);
  }
}

}  // namespace
}  // namespace talvane::shell
