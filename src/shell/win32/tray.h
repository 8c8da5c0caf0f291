#pragma once

#include <windows.h>

#include <memory>

#include "shell/tray.h"

namespace talvane::shell::win32 {

// The hidden top-level window of a tray icon, which receives the icon's
// callbacks and the menu's commands. The installer and taskkill find the
// application by its class and send it WM_CLOSE, which asks for the exit
// that Quit asks for, with or without an icon.
class TrayWindow {
 public:
  // Main thread.
  static Result<std::unique_ptr<TrayWindow>> create();
  ~TrayWindow();
  TrayWindow(const TrayWindow&) = delete;
  TrayWindow& operator=(const TrayWindow&) = delete;

  HWND handle() const { return window_; }

 private:
  explicit TrayWindow(HWND window) : window_(window) {}
  HWND window_;
};

// The tray backend of Windows: a notification-area icon (Shell_NotifyIconW,
// version 4) with a popup menu (TrackPopupMenuEx), on a TrayWindow. The
// first icon takes `first_window`, made before the web engine is asked
// for, so that the application can be asked to end while the engine
// starts; any later icon makes its own.
//
// An icon that the notification area does not take (Explorer busy or not
// up yet, as at login) is no failure: it is reported as not shown and
// tried again, 1, 2, 4 ... s apart for 2 minutes, and at every
// TaskbarCreated.
TrayBackendFactory notify_icons(std::unique_ptr<TrayWindow> first_window);

// The popup menu of `menu`: the items in order as commands 1, 2, ..., their
// texts as they stand, an accelerator right-aligned after a tab. The caller
// destroys it.
Result<HMENU> create_popup_menu(const TrayMenu& menu);

}  // namespace talvane::shell::win32
