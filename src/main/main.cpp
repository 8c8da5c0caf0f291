#include <cstdlib>
#include <string>
#include <utility>

#include "config/app_config.h"
#include "main/exit.h"
#include "os/desktop.h"
#include "server/server_slot.h"
#include "server/supervision.h"
#include "shell/shell.h"
#include "tray/handlers.h"
#include "tray/setup.h"

// Command-line arguments are not read.
int main() {
  using namespace talvane;
  auto config = make_app_config(os::default_window_icon());
  const std::string product_name = config.product_name;
  auto built = shell::Builder()
                   .manage<Server>()
                   .manage<Supervision>()
                   .setup(setup_application)
                   .on_window_event(handle_window_event)
                   .build(std::move(config));
  if (!built) {
    os::report_fatal_error(product_name, "could not start the Vorn desktop app: " + built.error().message);
    return EXIT_FAILURE;
  }
  (*built)->run(on_run_event);
}
