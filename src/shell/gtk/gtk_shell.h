#pragma once

#include <memory>

#include "shell/shell.h"
#include "shell/tray.h"

namespace talvane::shell::gtk {

// The window shell with GTK windows and WebKitGTK web views, whose tray
// icons `make_tray` makes once GTK is initialised.
Result<std::unique_ptr<Shell>> build_gtk_shell(Registrations registrations, ShellConfig config,
                                               TrayBackendFactory make_tray);

}  // namespace talvane::shell::gtk
