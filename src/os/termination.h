#pragma once

#include <functional>

namespace talvane::os {

// Hands every request of the system to end this process, other than the
// application's own exit, to `request_exit` with the exit code to end with:
// SIGTERM, SIGINT and SIGHUP (128 + the signal's number) on POSIX; on
// Windows the console's control events (STATUS_CONTROL_C_EXIT, the code the
// system's own handler ends with) and the end of the session (0), which a
// hidden window of its own hears of. Those would otherwise end the process
// at once, and the Vorn Main it started would run on. (WM_CLOSE to the
// tray's window, from taskkill without /F or an installer, is the window
// shell's to answer.)
//
// `request_exit` runs on a thread of its own or on the main thread, never
// inside a signal handler, and should ask the window shell to exit, so
// that the exit takes the normal path. Call it before any child is started; a later call replaces the
// callback.
void forward_termination_requests(std::function<void(int exit_code)> request_exit);

// Ends this process at once with `code` once the standard streams are
// flushed (_exit, ExitProcess), without destroying static objects: a thread
// of the application's may still be running and must not see them go.
[[noreturn]] void end_process(int code);

}  // namespace talvane::os
