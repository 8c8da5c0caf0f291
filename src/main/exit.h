#pragma once

#include "os/process.h"
#include "shell/shell.h"

namespace talvane {

// Stops the child's whole process tree, waits until the child has ended and
// releases the record. Reports nothing.
void stop_vorn_main(os::Child child);

// The run callback: only the exit event acts, stopping the Vorn Main that
// this application started (if it is still in the Server slot).
void on_run_event(const shell::AppHandle& app, const shell::RunEvent& event);

}  // namespace talvane
