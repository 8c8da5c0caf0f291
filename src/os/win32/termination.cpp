#include "os/termination.h"

#include <windows.h>

#include <mutex>
#include <utility>

namespace talvane::os {
namespace {

// STATUS_CONTROL_C_EXIT, with which the system's own handler ends a process.
constexpr int console_control_exit_code = static_cast<int>(0xC000013AL);

// Never destroyed: a handler thread may use it while the process ends.
struct Target {
  std::mutex mutex;
  std::function<void(int)> request_exit;  // guarded
};
Target& target() {
  static Target* const forwarding = new Target;
  return *forwarding;
}

// Runs on a thread the system starts for each event. Returning would let the
// system end the process at once (a closed console, logoff, shutdown) or run
// the next handler, whose default ends it too: so the thread waits instead,
// and the process ends once the exit handling has stopped Vorn Main.
BOOL WINAPI on_console_control(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
      {
        std::lock_guard guard(target().mutex);
        if (target().request_exit) target().request_exit(console_control_exit_code);
      }
      Sleep(INFINITE);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

}  // namespace

void forward_termination_requests(std::function<void(int exit_code)> request_exit) {
  {
    std::lock_guard guard(target().mutex);
    target().request_exit = std::move(request_exit);
  }
  static std::once_flag registered;
  std::call_once(registered, [] { SetConsoleCtrlHandler(on_console_control, TRUE); });
}

}  // namespace talvane::os
