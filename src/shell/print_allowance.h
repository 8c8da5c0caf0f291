#pragma once

#include <chrono>
#include <optional>

namespace talvane::shell {

// Which of a page's calls to print are the user's: one per button or key
// press on the view, within press_limit of it. A page that prints on load,
// or again each time its dialog is dismissed, prints nothing.
class PrintAllowance {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds press_limit{5};

  void user_pressed(Clock::time_point now = Clock::now()) { press_ = now; }
  // Whether a print asked for now is allowed; it uses up the press.
  bool allow(Clock::time_point now = Clock::now());

 private:
  std::optional<Clock::time_point> press_;
};

}  // namespace talvane::shell
