#include <windows.h>
#include <objbase.h>

#include "os/win32/helpers.h"
#include "shell/win32/win32_app.h"
#include "shell/win32/win32_shell.h"

namespace talvane::shell::win32 {

// The main thread is a single-threaded apartment, as WebView2 requires; it
// stays one until the process ends.
Result<std::unique_ptr<Shell>> build_win32_shell(Registrations registrations, ShellConfig config) {
  if (const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); FAILED(com))
    return Error{"COM could not be started: " + os::win32::hresult_text(com)};
  auto app = Win32App::create(std::move(registrations), std::move(config));
  if (!app) return app.error();
  return std::unique_ptr<Shell>(std::make_unique<AppShell>(std::move(*app)));
}

}  // namespace talvane::shell::win32
