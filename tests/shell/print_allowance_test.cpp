#include "shell/print_allowance.h"

#include <gtest/gtest.h>

namespace talvane::shell {
namespace {

using namespace std::chrono_literals;

TEST(PrintAllowance, OnePrintPerPressWithinFiveSeconds) {
  const PrintAllowance::Clock::time_point start{};
  PrintAllowance allowance;
  EXPECT_FALSE(allowance.allow(start));

  allowance.user_pressed(start);
  EXPECT_TRUE(allowance.allow(start + 5s));
  EXPECT_FALSE(allowance.allow(start + 5s)) << "a second print from the same press";

  allowance.user_pressed(start);
  EXPECT_FALSE(allowance.allow(start + 5s + 1ms)) << "a press too long ago";
  EXPECT_FALSE(allowance.allow(start + 5s));
}

}  // namespace
}  // namespace talvane::shell
