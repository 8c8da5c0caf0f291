#pragma once

#include <memory>

#include "shell/gtk/gtk_app.h"

namespace talvane::shell::gtk {

// When the connection to the display server breaks (the X server or the
// Wayland compositor ended, as at logout), Xlib and GDK end the process on
// the spot, and the Vorn Main it started would run on. From now on `app`
// gets the exit event first, and the process ends once it has run. Does
// nothing on other display backends.
void end_with_the_display(const std::shared_ptr<GtkApp>& app);

}  // namespace talvane::shell::gtk
