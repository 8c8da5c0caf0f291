#pragma once

#include <windows.h>

#include <memory>

#include "shell/tray.h"

namespace talvane::shell::win32 {

// The tray backend of Windows: a notification-area icon (Shell_NotifyIconW,
// version 4) with a popup menu (TrackPopupMenuEx), owned by a hidden
// top-level window that receives the icon's callbacks and the menu's
// commands.
Result<std::unique_ptr<TrayBackend>> create_notify_icon(const TrayIconConfig& config, TraySink& sink);

// The popup menu of `menu`: the items in order as commands 1, 2, ..., their
// texts as they stand, an accelerator right-aligned after a tab. The caller
// destroys it.
Result<HMENU> create_popup_menu(const TrayMenu& menu);

}  // namespace talvane::shell::win32
