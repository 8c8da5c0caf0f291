#pragma once

// What the portable half of os/termination.h shares with each system's
// half, which listens for the system's requests.

namespace talvane::os {

// Hands `exit_code` to the callback given to forward_termination_requests,
// if there is one. Any thread but a signal handler's.
void request_termination_exit(int exit_code);

// Puts the system's listeners in place; called once per process, before
// forward_termination_requests returns. Implemented per system.
void start_termination_forwarding();

}  // namespace talvane::os
