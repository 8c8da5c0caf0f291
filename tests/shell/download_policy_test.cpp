#include "shell/download_policy.h"

#include <gtest/gtest.h>

#include <string>

namespace talvane::shell {
namespace {

// Events on one view: 'p' a press, 'c' a page committed, 'd' a download,
// which the result answers with 'y' (allowed) or 'n' (refused).
std::string allowed(const std::string& events) {
  DownloadAllowance allowance;
  std::string answers;
  for (char event : events) {
    if (event == 'p') allowance.user_pressed();
    if (event == 'c') allowance.page_committed();
    if (event == 'd') answers += allowance.allow() ? 'y' : 'n';
  }
  return answers;
}

TEST(DownloadAllowance, GivesOnePerPressAndOnePerPage) {
  struct Case {
    const char* events;
    const char* answers;
  };
  const Case cases[] = {
      {"d", "n"},           // no page yet, no press
      {"cddd", "ynn"},      // a page may start one by itself
      {"cdpddpd", "yyny"},  // then one per press
      {"cppdd", "yy"},      // presses do not add up; the page's own one is still there
      {"pcd", "y"},         // a press before a page does not carry over to it
      {"pcdd", "yn"},
      {"cdcd", "yy"},       // each page its own
  };
  for (const auto& c : cases) EXPECT_EQ(allowed(c.events), c.answers) << c.events;
}

}  // namespace
}  // namespace talvane::shell
