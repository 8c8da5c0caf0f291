#pragma once

#include <sys/types.h>

namespace talvane::os {

// A small process (the system shell) that outlives this one, however this
// one ends (a crash or SIGKILL included, which no handler sees), and then
// stops the process group `group`: it waits for the end of a pipe whose
// writing end only this process holds, which the kernel closes when it ends.
// The pid of the watcher, or -1 when it could not be started.
pid_t watch_group(pid_t group);

// Ends the watcher and reaps it, so that it can no longer signal `group`
// once the group has been stopped and its ids may be reused.
void end_watcher(pid_t watcher);

}  // namespace talvane::os
