#pragma once

#include <memory>

#include "shell/shell.h"

namespace talvane::shell::win32 {

// The window shell with Win32 windows and WebView2 web views, and tray
// icons in Windows' notification area.
Result<std::unique_ptr<Shell>> build_win32_shell(Registrations registrations, ShellConfig config);

}  // namespace talvane::shell::win32
