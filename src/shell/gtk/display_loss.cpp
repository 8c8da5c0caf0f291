#include "shell/gtk/display_loss.h"

#include <gdk/gdkx.h>

namespace talvane::shell::gtk {
namespace {

// Set once, before the run loop starts; the shell lives until the process ends.
std::weak_ptr<GtkApp> app_of_the_display;

// Called by the thread whose Xlib call found the connection broken: the main
// thread, since only it calls into GTK. It must not return, or Xlib exits
// the process itself.
int on_display_connection_lost(Display*) {
  if (auto app = app_of_the_display.lock()) app->end_without_display();
  _exit(EXIT_FAILURE);
}

}  // namespace

void end_with_the_display(const std::shared_ptr<GtkApp>& app) {
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) return;
  app_of_the_display = app;
  XSetIOErrorHandler(on_display_connection_lost);
}

}  // namespace talvane::shell::gtk
