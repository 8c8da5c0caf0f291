#include "server/status.h"

#include <gtest/gtest.h>

#include "recording_app.h"

namespace talvane {
namespace {

struct LiteralCase {
  const char* name;
  std::string text;
  std::string literal;
};

class StatusLiteral : public ::testing::TestWithParam<LiteralCase> {};

TEST_P(StatusLiteral, IsWrittenIntoTheScriptAsTheTableSays) {
  const auto& c = GetParam();
  EXPECT_EQ(status_script(c.text, false),
            "document.getElementById('msg').textContent = " + c.literal +
                ";document.getElementById('msg').className = '';");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, StatusLiteral,
    ::testing::Values(
        LiteralCase{"empty", "", R"("")"},
        LiteralCase{"windows_path", R"(C:\Users\a b\Temp\vorn-desktop-main.log)",
                    R"("C:\\Users\\a b\\Temp\\vorn-desktop-main.log")"},
        LiteralCase{"double_quote", R"(say "hi")", R"("say \"hi\"")"},
        LiteralCase{"crlf_becomes_one_line_feed", "a\r\nb", R"("a\nb")"},
        LiteralCase{"lone_cr_dropped", "a\rb", R"("ab")"},
        LiteralCase{"closing_script_tag", "</script><b>", R"("\u003c/script>\u003cb>")"},
        LiteralCase{"unchanged_characters", "tab\there 'single' \x01 Vorn\u2026 \u00e9",
                    "\"tab\there 'single' \x01 Vorn\u2026 \u00e9\""}),
    [](const ::testing::TestParamInfo<LiteralCase>& param) { return std::string(param.param.name); });

TEST(StatusScript, ErrorSetsTheClassAndHidesTheDot) {
  EXPECT_EQ(status_script("x", true),
            "document.getElementById('msg').textContent = \"x\";"
            "document.getElementById('msg').className = 'err';"
            "document.getElementById('dot').style.display='none';");
}

TEST(ShowStatus, EvaluatesTheScriptInTheMainWindow) {
  auto app = testing::app_with_main_window();
  show_status(app, "hello", false);
  EXPECT_EQ(app->log->calls(), std::vector<std::string>{"eval:" + status_script("hello", false)});
}

TEST(ShowStatus, WithoutAMainWindowDoesNothing) {
  auto app = std::make_shared<testing::RecordingApp>();
  show_status(app, "hello", true);
  EXPECT_TRUE(app->log->calls().empty());
}

TEST(ShowStatus, AFailedEvaluationIsIgnored) {
  auto app = testing::app_with_main_window();
  app->main_window->failing = {"eval"};
  show_status(app, "hello", true);
  EXPECT_EQ(app->log->calls().size(), 1u);
}

}  // namespace
}  // namespace talvane
