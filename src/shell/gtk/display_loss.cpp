#include "shell/gtk/display_loss.h"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <poll.h>
#include <wayland-client.h>

#include <cstdlib>

#include "os/termination.h"

namespace talvane::shell::gtk {
namespace {

// Set once, before the run loop starts; the shell lives until the process ends.
std::weak_ptr<GtkApp> app_of_the_display;

[[noreturn]] void end_without_display() {
  if (auto app = app_of_the_display.lock()) app->end_without_display();
  os::end_process(EXIT_FAILURE);
}

// Called by the thread whose Xlib call found the connection broken: the main
// thread, since only it calls into GTK. It must not return, or Xlib exits
// the process itself.
int on_x_connection_lost(Display*) { end_without_display(); }

// GDK's Wayland event source ends the process as soon as it reads or flushes
// on a broken connection. This source, of a higher priority, looks first:
// once it is ready, the main loop prepares and checks no source below it.
struct WaylandWatch {
  GSource source;
  GPollFD connection;
};

bool is_hung_up(int fd) {
  pollfd entry{fd, 0, 0};
  return ::poll(&entry, 1, 0) == 1 && (entry.revents & (POLLHUP | POLLERR));
}

gboolean prepare_wayland_watch(GSource* source, gint* timeout) {
  *timeout = -1;
  return is_hung_up(reinterpret_cast<WaylandWatch*>(source)->connection.fd);
}

gboolean check_wayland_watch(GSource* source) {
  return (reinterpret_cast<WaylandWatch*>(source)->connection.revents & (G_IO_HUP | G_IO_ERR)) != 0;
}

gboolean dispatch_wayland_watch(GSource*, GSourceFunc, gpointer) { end_without_display(); }

GSourceFuncs wayland_watch_funcs = {prepare_wayland_watch, check_wayland_watch,
                                    dispatch_wayland_watch, nullptr, nullptr, nullptr};

void watch_wayland_connection(GdkDisplay* display) {
  GSource* source = g_source_new(&wayland_watch_funcs, sizeof(WaylandWatch));
  auto* watch = reinterpret_cast<WaylandWatch*>(source);
  watch->connection.fd = wl_display_get_fd(gdk_wayland_display_get_wl_display(display));
  watch->connection.events = G_IO_HUP | G_IO_ERR;
  g_source_add_poll(source, &watch->connection);
  g_source_set_priority(source, G_PRIORITY_HIGH);
  g_source_set_name(source, "talvane display connection");
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

}  // namespace

void end_with_the_display(const std::shared_ptr<GtkApp>& app) {
  GdkDisplay* display = gdk_display_get_default();
  if (GDK_IS_X11_DISPLAY(display)) {
    app_of_the_display = app;
    XSetIOErrorHandler(on_x_connection_lost);
  } else if (GDK_IS_WAYLAND_DISPLAY(display)) {
    app_of_the_display = app;
    watch_wayland_connection(display);
  }
}

}  // namespace talvane::shell::gtk
