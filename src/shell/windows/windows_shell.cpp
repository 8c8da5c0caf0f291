#include "shell/shell.h"
#include "shell/win32/win32_shell.h"

namespace talvane::shell {

// Windows' notification area is the one tray there is.
Result<std::unique_ptr<Shell>> build_shell(Registrations registrations, ShellConfig config) {
  return win32::build_win32_shell(std::move(registrations), std::move(config));
}

// WebView2 needs no variable of the application's.
void prepare_engine_environment() {}

}  // namespace talvane::shell
