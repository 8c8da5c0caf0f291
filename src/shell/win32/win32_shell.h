#pragma once

#include <memory>

#include "shell/shell.h"
#include "shell/tray.h"

namespace talvane::shell::win32 {

// The window shell with Win32 windows and WebView2 web views, whose tray
// icons `make_tray` makes.
Result<std::unique_ptr<Shell>> build_win32_shell(Registrations registrations, AppConfig config,
                                                 TrayBackendFactory make_tray);

}  // namespace talvane::shell::win32
