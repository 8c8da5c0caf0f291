#pragma once

#include "shell/shell.h"

namespace talvane {

void handle_menu_event(const shell::AppHandle& app, const shell::MenuEvent& event);
void handle_tray_event(const shell::AppHandle& app, const shell::TrayEvent& event);
// A close request hides the window while a tray shows the icon that brings
// it back; with no tray showing it, the close ends the application as Quit
// does.
void handle_window_event(const shell::AppHandle& app, shell::Window& window,
                         const shell::WindowEvent& event);

// Unminimizes, shows and focuses the main window, each step even when the
// one before failed, then tells the supervision, which may start Vorn Main
// again (after a failure message) or ask whether it still answers.
void show_main_window(const shell::AppHandle& app);

// Hands the server address, unchanged, to the default browser.
void open_in_browser();

}  // namespace talvane
