#include "shell/print_allowance.h"

#include <utility>

namespace talvane::shell {

bool PrintAllowance::allow(Clock::time_point now) {
  const auto press = std::exchange(press_, std::nullopt);
  return press && now >= *press && now - *press <= press_limit;
}

}  // namespace talvane::shell
