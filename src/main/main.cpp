#include <cstdlib>
#include <string>
#include <utility>

#include "common/standard_error.h"
#include "config/app_config.h"
#include "main/exit.h"
#include "os/desktop.h"
#include "server/address.h"
#include "server/server_slot.h"
#include "server/supervision.h"
#include "shell/shell.h"
#include "tray/handlers.h"
#include "tray/setup.h"

// Command-line arguments are not read.
int main() {
  using namespace talvane;
  shell::prepare_engine_environment();
  // For a start from a terminal; the window says it too.
  if (const auto line = unusable_address_line(os::this_system())) say_on_standard_error(*line);
  auto config =
      shell_config(make_app_config(os::default_window_icon()), shown_address(server_url()));
  const std::string product_name = config.product_name;
  auto built = shell::Builder()
                   .manage<Server>()
                   .manage<Supervision>()
                   .setup(setup_application)
                   .on_window_event(handle_window_event)
                   .build(std::move(config));
  if (!built) {
    os::report_fatal_error(product_name,
                           {.summary = os::start_failed_summary(product_name),
                            .detail = "could not start the Vorn desktop app: " + built.error().message,
                            .download_page = std::nullopt});
    return EXIT_FAILURE;
  }
  (*built)->run(on_run_event);
}
