#pragma once

// Where an address that a page asks for goes: a page's links and scripts
// lead the window only to web pages; a new window, which the application
// does not open, is the default browser's; a mail address is the desktop
// mail handler's; everything else is refused. Only what the user started
// (a click, a key) leaves the window; the window itself stays on its page.
// Backends ask this for every navigation and new-window request that a
// page makes, but not for the navigations that the application hands over.

#include <string_view>

namespace talvane::shell {

struct NavigationRequest {
  std::string_view address;  // as the engine gives it
  bool new_window = false;   // the page asked for another window
  bool user_gesture = false;
  // Whether the address is one of the embedded content (shell/content_server.h),
  // and whether the page asking shows it: only that content leads into it.
  bool to_embedded_content = false;
  bool from_embedded_content = false;
};

enum class NavigationVerdict {
  engine,   // the engine goes on as it would
  refuse,   // nothing happens
  browser,  // handed to the default browser, as "Open in the browser" does
  mail,     // handed to the desktop's mail handler
};

NavigationVerdict judge_navigation(const NavigationRequest& request);

}  // namespace talvane::shell
