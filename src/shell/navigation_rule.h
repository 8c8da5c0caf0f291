#pragma once

// Where an address that a page asks for goes: a page's links and scripts
// keep the window's main frame on the origin the application sent it to
// (Vorn Main's) and the embedded content; another web origin, and a new
// window, which the application does not open, are the default browser's;
// a mail address is the desktop mail handler's; everything else is refused.
// Frames inside a page are the page's business. Only what the user started
// (a click, a key) leaves the window; otherwise the window stays on its
// page. Backends ask this for every navigation and new-window request that
// a page makes, redirects included, but not for the navigations that the
// application hands over.

#include <string_view>
#include <utility>

namespace talvane::shell {

struct NavigationRequest {
  std::string_view address;  // as the engine gives it
  bool new_window = false;   // the page asked for another window
  bool user_gesture = false;
  // Whether the address is one of the embedded content (shell/content_server.h),
  // and whether the page asking shows it: only that content leads into it.
  bool to_embedded_content = false;
  bool from_embedded_content = false;
  // A frame inside the page, not the window's main frame.
  bool subframe = false;
  // The address the application last sent the window to, outside the
  // embedded content; its origin is the one the main frame keeps. Empty
  // while it has sent none.
  std::string_view home = {};
};

enum class NavigationVerdict {
  engine,   // the engine goes on as it would
  refuse,   // nothing happens
  browser,  // handed to the default browser, as "Open in the browser" does
  mail,     // handed to the desktop's mail handler
};

NavigationVerdict judge_navigation(const NavigationRequest& request);

// One press of a button or key on the view lets one hand-over (to the
// browser or the mail handler) through, as a browser's popup blocker lets
// one window open per click: a page that opens window after window in one
// click handler gets the first.
class HandOverAllowance {
 public:
  void user_pressed() { armed_ = true; }
  // Whether a hand-over now is allowed; it uses up the press.
  bool take() { return std::exchange(armed_, false); }

 private:
  bool armed_ = false;
};

}  // namespace talvane::shell
