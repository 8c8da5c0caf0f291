#include <windows.h>
#include <objbase.h>

#include <cstdio>

#include "shell/shell.h"
#include "shell/win32/dpi.h"
#include "shell/win32/hresult.h"
#include "shell/win32/tray.h"
#include "shell/win32/win32_app.h"

namespace talvane::shell {
namespace {

class Win32Shell final : public Shell {
 public:
  explicit Win32Shell(std::shared_ptr<win32::Win32App> app) : app_(std::move(app)) {}

  // ExitProcess rather than returning to exit(): the start-up thread may
  // still be running and must not see static objects destroyed under it.
  [[noreturn]] void run(RunCallback on_run_event) override {
    const int code = app_->run(std::move(on_run_event));
    std::fflush(nullptr);
    ExitProcess(static_cast<UINT>(code));
  }

 private:
  std::shared_ptr<win32::Win32App> app_;
};

}  // namespace

// The main thread is a single-threaded apartment, as WebView2 requires; it
// stays one until the process ends.
Result<std::unique_ptr<Shell>> build_shell(Registrations registrations, AppConfig config) {
  win32::become_dpi_aware();
  if (const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); FAILED(com))
    return Error{"COM could not be started: " + win32::hresult_text(com)};
  auto queue = win32::QueueWindow::create();
  if (!queue) return queue.error();
  auto app = std::make_shared<win32::Win32App>(std::move(registrations), std::move(config),
                                               std::move(*queue), win32::create_notify_icon);
  return std::unique_ptr<Shell>(std::make_unique<Win32Shell>(std::move(app)));
}

}  // namespace talvane::shell
