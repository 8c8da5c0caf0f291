#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace talvane::shell::gtk {

// Shows the print dialog for `operation` over `window` and prints once the
// user chooses Print. The dialog runs in the application's own loop, not a
// nested one, so that nothing waits on it: the window and the tray go on
// answering, and an exit ends it.
void show_print_dialog(GtkWidget* window, WebKitPrintOperation* operation);

}  // namespace talvane::shell::gtk
