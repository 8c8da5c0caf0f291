#pragma once

#include "shell/shell.h"

namespace talvane {

void handle_menu_event(const shell::AppHandle& app, const shell::MenuEvent& event);
void handle_tray_event(const shell::AppHandle& app, const shell::TrayEvent& event);
// A close request is refused and hides the window; the tray icon brings it
// back (with no tray to show one, the shell ends the application instead).
void handle_window_event(const shell::AppHandle& app, shell::Window& window,
                         const shell::WindowEvent& event);

// Unminimizes, shows and focuses the main window, each step even when the
// one before failed, then tells the supervision, which may start Vorn Main
// again (after a failure message) or ask whether it still answers.
void show_main_window(const shell::AppHandle& app);

// Hands the server address, as the window is given it (shown_address), to
// the default browser.
void open_in_browser();

}  // namespace talvane
