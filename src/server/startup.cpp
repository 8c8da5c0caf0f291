#include "server/startup.h"

#include <string>
#include <thread>

#include "config/app_ids.h"
#include "server/address.h"
#include "server/launch.h"
#include "server/probe.h"
#include "server/server_slot.h"
#include "server/status.h"
#include "url/url.h"

namespace talvane {
namespace {

void show_error(const shell::AppHandle& app, const std::string& text) {
  show_status(app, text, true);
}

void show_failure_with_log(const shell::AppHandle& app, const std::string& reason,
                           const os::System& system) {
  show_error(app, reason + ". Its log: " + os::path_text(log_file_path(system)));
}

void navigate_to(const shell::AppHandle& app, const std::string& address) {
  auto parsed = url::parse(address);
  if (!parsed) {
    show_error(app, "Not a valid address: " + address);
    return;
  }
  if (auto window = app->get_window(main_window_label)) ignore_failure(window->navigate(parsed->href()));
}

// Probes until Vorn Main answers (true), the child ends or the limit passes
// (false, with the failure shown). An unavailable slot is watched like an
// empty one.
bool wait_until_answering(const shell::AppHandle& app, Server* slot, const std::string& address,
                          const os::System& system, const StartupTiming& timing) {
  const auto started = timing.now();
  for (;;) {
    if (probe_health(address)) return true;
    if (slot && slot->query_exit() == Server::ChildState::ended) {
      show_failure_with_log(app, stopped_reason, system);
      return false;
    }
    if (timing.now() - started > timing.limit) {
      show_failure_with_log(app, no_answer_reason, system);
      return false;
    }
    std::this_thread::sleep_for(timing.pause);
  }
}

}  // namespace

void run_startup(const shell::AppHandle& app, const os::System& system, const StartupTiming& timing) {
  const std::string address = server_url(system);
  if (probe_health(address)) {
    navigate_to(app, address);
    return;
  }
  auto command = find_launch_command(system);
  if (!command) {
    show_error(app, not_found_message);
    return;
  }
  // An unavailable slot (the state was never registered) leaves the child
  // unrecorded: it keeps running, but this application will not stop it.
  auto* slot = app->try_state<Server>();
  if (slot && !slot->begin_launch()) return;  // the application is ending
  auto child = spawn_server(*command, system);
  if (!child) {
    if (slot) slot->abandon_launch();
    show_error(app, "Could not start Vorn Main: " + child.error().message);
    return;
  }
  if (slot) slot->record(std::move(child).value());
  show_status(app, starting_message, false);
  if (wait_until_answering(app, slot, address, system, timing)) navigate_to(app, address);
}

void run_startup(const shell::AppHandle& app) {
  run_startup(app, os::this_system(), StartupTiming{});
}

}  // namespace talvane
