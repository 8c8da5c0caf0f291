#include <gtk/gtk.h>

#include "shell/gtk/display_loss.h"
#include "shell/gtk/gtk_app.h"
#include "shell/gtk/gtk_shell.h"

namespace talvane::shell::gtk {
namespace {

// Docks and task switchers group the window with the desktop entry named
// after the identifier: its StartupWMClass is the X window class, and on
// Wayland GTK sends the program name as the app id. GTK's initialisation
// sets the class from the program name, so the class comes after it.
void take_name(const ShellConfig& config) {
  g_set_prgname(config.identifier.c_str());
  g_set_application_name(config.product_name.c_str());
}

void take_window_class(const ShellConfig& config) {
  gdk_set_program_class(config.identifier.c_str());
}

}  // namespace

Result<std::unique_ptr<Shell>> build_gtk_shell(Registrations registrations, ShellConfig config,
                                               TrayBackendFactory make_tray) {
  take_name(config);
  // The application ignores its command line, so GTK gets none to parse.
  if (!gtk_init_check(nullptr, nullptr)) return Error{"cannot open the display"};
  take_window_class(config);
  auto app = std::make_shared<GtkApp>(std::move(registrations), std::move(config),
                                      std::move(make_tray));
  end_with_the_display(app);
  return std::unique_ptr<Shell>(std::make_unique<AppShell>(std::move(app)));
}

}  // namespace talvane::shell::gtk
