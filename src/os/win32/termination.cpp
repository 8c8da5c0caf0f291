#include "os/termination_forwarding.h"

#include <windows.h>

#include <cstdio>
#include <future>
#include <system_error>
#include <thread>
#include <utility>

#include "config/facts.h"
#include "os/termination.h"
#include "os/win32/helpers.h"

namespace talvane::os {
namespace {

// STATUS_CONTROL_C_EXIT, with which the system's own handler ends a process.
constexpr int console_control_exit_code = static_cast<int>(0xC000013AL);
// The session ends as the user asked: logoff, shutdown or restart.
constexpr int session_end_exit_code = 0;

// Asks for the exit, then holds the calling thread for good: its return is
// what the system waits for before it ends the process itself, so the
// process ends instead once the exit handling has stopped Vorn Main.
[[noreturn]] void request_exit_and_wait(int code) {
  request_termination_exit(code);
  for (;;) Sleep(INFINITE);
}

// Runs on a thread the system starts for each event. Returning would end
// the process at once (a closed console) or run the next handler, whose
// default ends it too.
BOOL WINAPI on_console_control(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      request_exit_and_wait(console_control_exit_code);
    default:
      return FALSE;
  }
}

// A process that has loaded user32 gets no console events for logoff and
// shutdown: it hears of the session's end through its top-level windows.
LRESULT CALLBACK session_window_procedure(HWND window, UINT message, WPARAM wparam,
                                          LPARAM lparam) {
  if (message == WM_QUERYENDSESSION) return TRUE;
  // taskkill without /F sends WM_CLOSE to every top-level window; the tray's
  // window turns it into the exit, and this one must stay to hear the
  // session end.
  if (message == WM_CLOSE) return 0;
  if (message == WM_ENDSESSION && wparam) request_exit_and_wait(session_end_exit_code);
  return DefWindowProcW(window, message, wparam, lparam);
}

// A hidden top-level window on a thread of its own, which answers while the
// main thread is busy: message-only windows get no session messages.
// `ready` is set once the window is there, or could not be made.
void watch_session_end(std::promise<void> ready) {
  WNDCLASSEXW window_class{};
  window_class.lpfnWndProc = session_window_procedure;
  window_class.lpszClassName = facts::session_end_window_class;
  const bool made = win32::register_window_class(window_class) &&
                    CreateWindowExW(0, window_class.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 0, 0,
                                    nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ready.set_value();
  if (!made) return;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
}

}  // namespace

// Both in place before this returns, so before any child is started.
void start_termination_forwarding() {
  SetConsoleCtrlHandler(on_console_control, TRUE);
  std::promise<void> ready;
  std::future<void> window_made = ready.get_future();
  try {
    std::thread(watch_session_end, std::move(ready)).detach();
  } catch (const std::system_error&) {
    return;
  }
  window_made.wait();
}

void end_process(int code) {
  std::fflush(nullptr);
  ExitProcess(static_cast<UINT>(code));
}

}  // namespace talvane::os
