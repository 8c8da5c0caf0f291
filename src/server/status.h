#pragma once

#include <string>
#include <string_view>

#include "shell/shell.h"

namespace talvane {

// The script that shows `text` in the loading page's message element, as an
// error (orange, dot hidden) when `error` is set.
std::string status_script(std::string_view text, bool error);

// Evaluates status_script in the main window; nothing happens when the
// window is absent, and a failure to hand the script over is ignored.
void show_status(const shell::AppHandle& app, std::string_view text, bool error);

}  // namespace talvane
