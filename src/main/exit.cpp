#include "main/exit.h"

#include "server/server_slot.h"
#include "server/supervision.h"

namespace talvane {

void stop_vorn_main(os::Child child) {
  os::stop_process_tree(child);
}

void on_run_event(const shell::AppHandle& app, const shell::RunEvent& event) {
  if (event.kind != shell::RunEventKind::exit) return;
  // Told first, so that nothing starts again once the child is stopped.
  if (auto* supervision = app->try_state<Supervision>()) supervision->tell(Supervision::Kind::exiting);
  auto* slot = app->try_state<Server>();
  if (!slot) return;
  if (auto child = slot->take()) stop_vorn_main(std::move(*child));
}

}  // namespace talvane
