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

// A failure that ends the application, told in two parts: what it means to
// the user, in plain words, and the cause as the program knows it.
struct FatalReport {
  std::string summary;
  std::string detail;
  // A page that helps, which the user is offered to open.
  std::optional<std::string> download_page;
};

// Tells the user of a failure that ends the application while it is being
// assembled or set up: the detail on the standard error stream and, on
// Windows, where nothing a windowed program writes there is seen, a message
// box titled `title`: the summary first, the detail in a last paragraph,
// and the download page, if any, with Yes to open it in the default browser
// and No. Returns once the box is closed.
void report_fatal_error(const std::string& title, const FatalReport& report);

// The summary of a start that failed for a cause that no plainer words fit.
inline std::string start_failed_summary(const std::string& product_name) {
  return product_name + " could not start.";
}

// The application's icon at the system's large-icon size (32 x 32 at the
// standard scale) as RGBA, or nothing when it cannot be loaded or read.
std::optional<Image> default_window_icon();

}  // namespace talvane::os
