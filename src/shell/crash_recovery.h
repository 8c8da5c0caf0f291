#pragma once

// What one web view shows, kept so that the page can be given back when the
// engine's web content process dies, and how often that may happen.
//
// A web engine runs a window's pages in a process of their own. When that
// process crashes or is ended for using too much memory, the view keeps a
// frozen picture or goes blank, and stays so until something loads. The
// window then loads again what it showed: the address it shows now, or, when
// that is still the page the application itself put there (the embedded
// loading page), that page followed by the scripts evaluated on it since, so
// that its last status message comes back too. A reload of that page by
// the user brings its status back the same way.
//
// A page that keeps crashing its process must not keep the machine busy: at
// most `max_recoveries` recoveries within `recovery_period`; the next crash
// within that period is left as it is, and so is every later one until the
// user shows the window again. Showing the window renews the allowance and
// gives back a page that was left crashed, unless the window was sent to a
// page since.
//
// WebWindowBase (shell/web_window_base.h) holds one and does all of this for
// its backend; what a backend does is listed there (opened_on,
// web_process_crashed, show_impl). Main thread only.

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "shell/page_queue.h"

namespace talvane::shell {

class CrashRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int max_recoveries = 3;
  static constexpr Clock::duration recovery_period = std::chrono::seconds(60);

  // The window opened on `address` without going through its page queue.
  void opened_on(std::string address);
  // An action was handed to the engine.
  void performed(const PageAction& action);

  // The content process crashed at `now`; the engine shows `current_address`
  // (empty when it cannot say). What gives the page back, in order, or
  // nothing when the allowance is spent.
  std::vector<PageAction> crashed(const std::string& current_address, Clock::time_point now);

  // The user showed the window at `now`: the allowance starts afresh, and a
  // page left crashed comes back, which counts as a recovery.
  std::vector<PageAction> shown(Clock::time_point now);

  // The engine is made anew of the application's own accord (a newer
  // runtime), and shows `current_address` now: what gives the page back, as
  // after a crash, which it does not count as.
  std::vector<PageAction> renewed(const std::string& current_address) const {
    return page_for(current_address);
  }

  // The engine loaded `address` again by itself (the user reloaded it): the
  // scripts evaluated on it, to be evaluated on the fresh page, or nothing
  // when the engine shows another address. They are kept once more as they
  // are performed again.
  std::vector<PageAction> reloaded(const std::string& address);

 private:
  bool allowed(Clock::time_point now);
  std::vector<PageAction> page_for(const std::string& current_address) const;

  std::string address_;               // the last address the engine was sent to
  std::vector<std::string> scripts_;  // evaluated on it since
  std::deque<Clock::time_point> recoveries_;
  bool spent_ = false;
  std::optional<std::string> left_crashed_;  // the address shown when a crash was not recovered
};

}  // namespace talvane::shell
