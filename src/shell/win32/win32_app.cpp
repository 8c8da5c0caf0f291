#include "shell/win32/win32_app.h"

#include <shlobj.h>

#include "os/desktop.h"
#include "os/win32/helpers.h"
#include "shell/win32/engine.h"
#include "shell/win32/runtime_page.h"
#include "shell/win32/system_proxy.h"
#include "shell/win32/web_window.h"

namespace talvane::shell::win32 {

using os::win32::hresult_text;

namespace {

Result<std::wstring> local_app_data() {
  PWSTR folder = nullptr;
  const HRESULT found = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
  std::wstring path = SUCCEEDED(found) && folder ? folder : L"";
  CoTaskMemFree(folder);
  if (FAILED(found)) return Error{"the local application-data folder is unknown: " + hresult_text(found)};
  return path;
}

}  // namespace

// The engine follows the user's proxy setting by itself and reaches only
// loopback directly: a fixed proxy is given to it again, so that a Vorn
// Main elsewhere on the network is reached directly, as on Linux. The
// switches are made of the URL's host and the user's own setting.
std::wstring Win32App::browser_arguments() const {
  const auto switches = engine_proxy_switches(read_system_proxy(), server_host_of(config().server_address));
  return switches ? os::win32::widen(*switches).value_or(L"") : L"";
}

Result<std::shared_ptr<Win32App>> Win32App::create(Registrations registrations, ShellConfig config) {
  auto queue = QueueWindow::create();
  if (!queue) return queue.error();
  std::shared_ptr<Win32App> app(new Win32App(std::move(registrations), std::move(config), std::move(*queue)));
  auto tray_window = app->make_tray_window();
  if (!tray_window) return tray_window.error();
  app->first_tray_window_ = std::move(*tray_window);
  return app;
}

// The tray's windows are asked for only once the application is made.
Win32App::Win32App(Registrations registrations, ShellConfig config, std::unique_ptr<QueueWindow> queue)
    : AppBase(std::move(registrations), std::move(config),
              notify_icons([this] { return window_for_tray_icon(); }), queue->queue()),
      queue_window_(std::move(queue)) {}

Win32App::~Win32App() = default;

// What taskkill without /F and an installer send to ask the application to
// end: the exit that Quit asks for, so that Vorn Main is stopped.
Result<std::unique_ptr<TrayWindow>> Win32App::make_tray_window() {
  return TrayWindow::create([this] { exit(0); });
}

Result<std::shared_ptr<TrayWindow>> Win32App::window_for_tray_icon() {
  if (!first_tray_window_taken_) {
    first_tray_window_taken_ = true;
    return first_tray_window_;
  }
  auto made = make_tray_window();
  if (!made) return made.error();
  return std::shared_ptr<TrayWindow>(std::move(*made));
}

// Made with the first web view: the installed runtime, and the profile in
// the local application-data folder named after the identifier.
Result<ComPtr<ICoreWebView2Environment>> Win32App::environment() {
  if (environment_) return environment_;
  auto base = local_app_data();
  if (!base) return base.error();
  const auto identifier = os::win32::widen(config().identifier);
  if (!identifier) return Error{"the identifier is not valid UTF-8"};
  bool runtime_missing = false;
  missing_runtime_.reset();
  auto created =
      create_environment(*base + L"\\" + *identifier, browser_arguments(), runtime_missing);
  if (!created) {
    if (runtime_missing) missing_runtime_ = created.error().message;
    return created.error();
  }
  environment_ = *created;
  return environment_;
}

Result<std::shared_ptr<WebWindowBase>> Win32App::open_window(const WindowConfig& window,
                                                             WebWindowBase::Handlers handlers) {
  auto opened = WebWindow::open(
      window,
      WebWindow::Context{main_queue(), [this] { return environment(); },
                         [this] { environment_ = ComPtr<ICoreWebView2Environment>(); }, content()},
      std::move(handlers));
  if (!opened) return opened.error();
  return std::shared_ptr<WebWindowBase>(*opened);
}

void Win32App::run_loop() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    dispatching_other_ = message.hwnd != queue_window_->handle();
    DispatchMessageW(&message);
    dispatching_other_ = false;
  }
}

void Win32App::quit_loop(int code) { PostQuitMessage(code); }

// A missing runtime is the one failure a user mends alone, and the box says
// so in words that need no knowledge of the program, down to the loader's
// answer, which the chain of the setup's failure would only bury.
void Win32App::setup_failed(const std::string& report) {
  const std::string& product = config().product_name;
  if (missing_runtime_)
    os::report_fatal_error(product, {.summary = product + " needs the Microsoft Edge WebView2 Runtime, "
                                                          "which is not installed on this computer.",
                                     .detail = *missing_runtime_,
                                     .download_page = webview2_runtime_page});
  else
    os::report_fatal_error(product, {.summary = os::start_failed_summary(product),
                                     .detail = report,
                                     .download_page = std::nullopt});
}

namespace {

struct DelayedTask {
  std::shared_ptr<MainQueue> queue;
  std::function<void()> task;
  HANDLE timer = nullptr;
};

// A pool thread's timer hands the task to the main thread, which lets the
// timer go; a task still waiting when the loop ends is dropped with it.
void CALLBACK post_delayed_task(PVOID data, BOOLEAN) {
  auto* delayed = static_cast<DelayedTask*>(data);
  delayed->queue->post([delayed] {
    std::unique_ptr<DelayedTask> owned(delayed);
    DeleteTimerQueueTimer(nullptr, owned->timer, nullptr);
    owned->task();
  });
}

}  // namespace

void Win32App::run_after(std::chrono::milliseconds delay, std::function<void()> task) {
  auto* delayed = new DelayedTask{main_queue(), std::move(task)};
  if (!CreateTimerQueueTimer(&delayed->timer, nullptr, post_delayed_task, delayed,
                             static_cast<DWORD>(delay.count()), 0, WT_EXECUTEONLYONCE))
    delete delayed;
}

void Win32App::close_engine() { environment_ = ComPtr<ICoreWebView2Environment>(); }

}  // namespace talvane::shell::win32
