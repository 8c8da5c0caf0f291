#include <cstdio>
#include <cstdlib>

#include "config/app_config.h"
#include "main/exit.h"
#include "os/desktop.h"
#include "server/server_slot.h"
#include "shell/shell.h"
#include "tray/handlers.h"
#include "tray/setup.h"

// Command-line arguments are not read.
int main() {
  using namespace talvane;
  auto built = shell::Builder()
                   .manage<Server>()
                   .setup(setup_application)
                   .on_window_event(handle_window_event)
                   .build(make_app_config(os::default_window_icon()));
  if (!built) {
    std::fprintf(stderr, "could not start the Vorn desktop app: %s\n", built.error().message.c_str());
    return EXIT_FAILURE;
  }
  (*built)->run(on_run_event);
}
