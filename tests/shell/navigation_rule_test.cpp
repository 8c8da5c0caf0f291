#include "shell/navigation_rule.h"

#include <gtest/gtest.h>

namespace talvane::shell {
namespace {

using V = NavigationVerdict;

constexpr const char* home = "http://127.0.0.1:8765/";

// The two flags stand side by side in each row, new_window first: "false, true" is a click that
// stays in the same window.
struct Case {
  const char* address;
  bool new_window;
  bool user_gesture;
  V verdict;
};

TEST(NavigationRule, SendsWhatTheUserStartedWhereItBelongsAndRefusesTheRest) {
  const Case cases[] = {
      // Same window: the home origin, and what the engine makes itself, stay.
      {"http://127.0.0.1:8765/projects", false, false, V::engine},
      {"HTTP://127.0.0.1:8765/projects?x#y", false, false, V::engine},
      {"http://127.0.0.1:80/", false, false, V::refuse},
      {"about:blank", false, false, V::engine},
      {"data:text/html,hi", false, false, V::engine},
      {"blob:http://127.0.0.1:8765/0b6d", false, false, V::engine},
      // Another origin: the browser's after a click, else nothing; the
      // scheme, the host and the port each make another origin.
      {"https://example.com/", false, true, V::browser},
      {"HTTPS://example.com/", false, false, V::refuse},
      {"https://127.0.0.1:8765/", false, false, V::refuse},
      {"http://localhost:8765/", false, false, V::refuse},
      {"http://127.0.0.1:8766/", false, true, V::browser},
      {"http://127.0.0.1:8765@example.com/", false, false, V::refuse},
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
    const NavigationRequest request{.address = c.address, .new_window = c.new_window,
                                    .user_gesture = c.user_gesture, .home = home};
    EXPECT_EQ(judge_navigation(request), c.verdict)
        << c.address << (c.new_window ? " new window" : "") << (c.user_gesture ? " clicked" : "");
  }
}

TEST(NavigationRule, FramesGoAnywhereOnTheWebAndAWindowWithoutHomeStaysPut) {
  for (bool user_gesture : {false, true}) {
    NavigationRequest frame{.address = "https://example.com/embed", .user_gesture = user_gesture,
                            .subframe = true, .home = home};
    EXPECT_EQ(judge_navigation(frame), V::engine);
    frame.address = "file:///etc/passwd";
    EXPECT_EQ(judge_navigation(frame), V::refuse);
    const NavigationRequest homeless{.address = "http://127.0.0.1:8765/",
                                     .user_gesture = user_gesture};
    EXPECT_EQ(judge_navigation(homeless), user_gesture ? V::browser : V::refuse);
  }
}

TEST(NavigationRule, OnePressLetsOneHandOverThrough) {
  HandOverAllowance allowance;
  EXPECT_FALSE(allowance.take());
  allowance.user_pressed();
  allowance.user_pressed();
  EXPECT_TRUE(allowance.take());
  EXPECT_FALSE(allowance.take());
  allowance.user_pressed();
  EXPECT_TRUE(allowance.take());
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
