#pragma once

#include <optional>
#include <string>

#include "common/image.h"
#include "common/result.h"

namespace talvane::os {

// Hands `address` to the desktop's default handler for web addresses as one
// target that no command interpreter parses, without waiting for the browser
// (GIO's default handler for the http scheme; ShellExecuteExW with the http
// class).
Status open_in_browser(const std::string& address);

// Hands a mailto address to the desktop's mail handler in the same way.
Status open_mail_address(const std::string& address);

// Tells the user of a failure that ends the application while it is being
// assembled or set up: `message` on the standard error stream and, on
// Windows, where nothing a windowed program writes there is seen, in a
// message box titled `title` as well. Returns once the box is closed.
void report_fatal_error(const std::string& title, const std::string& message);

// The application's icon at the system's large-icon size (32 x 32 at the
// standard scale) as RGBA, or nothing when it cannot be loaded or read.
std::optional<Image> default_window_icon();

}  // namespace talvane::os
