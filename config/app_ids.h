#pragma once

// The names by which the setup hook, the handlers, the start-up supervision
// and the status display find the same window and menu items.

namespace talvane {

// The label of the one window, which shows the loading page, then Vorn Main.
inline constexpr char main_window_label[] = "main";

// The ids of the tray menu's items.
inline constexpr char open_item_id[] = "open";
inline constexpr char browser_item_id[] = "browser";
inline constexpr char quit_item_id[] = "quit";

}  // namespace talvane
