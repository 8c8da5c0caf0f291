#pragma once

#include <string>

namespace talvane::shell::gtk {

// Shows a notification through the desktop's notification server
// (org.freedesktop.Notifications on the session bus), without waiting for
// it; where no server runs, nothing happens. `summary` and `body` are plain
// text: a server that reads markup in the body gets it escaped.
void notify_desktop(const std::string& app_name, const std::string& desktop_entry,
                    const std::string& summary, const std::string& body);

}  // namespace talvane::shell::gtk
