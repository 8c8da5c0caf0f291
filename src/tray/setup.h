#pragma once

#include "shell/shell.h"

namespace talvane {

// The setup hook: termination requests from the system turned into exit
// requests, the main window on the loading page, then the tray icon and its
// menu, then the detached supervising thread. A failing step ends the hook with
// its error.
Status setup_application(const shell::AppHandle& app);

// The tray menu and tray icon.
Status create_tray(const shell::AppHandle& app);

}  // namespace talvane
