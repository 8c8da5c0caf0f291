#include "shell/win32/win32_app.h"

#include <shlobj.h>

#include <cstdio>
#include <cstdlib>

#include "os/win32/text.h"
#include "shell/win32/engine.h"
#include "shell/win32/hresult.h"

namespace talvane::shell::win32 {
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

Win32App::Win32App(Registrations registrations, AppConfig config, std::unique_ptr<QueueWindow> queue,
                   TrayBackendFactory make_tray)
    : registrations_(std::move(registrations)),
      config_(std::move(config)),
      make_tray_(std::move(make_tray)),
      content_(config_.assets, config_.content_security_policy),
      queue_window_(std::move(queue)),
      main_queue_(queue_window_->queue()) {}

Win32App::~Win32App() = default;

std::shared_ptr<Window> Win32App::get_window(std::string_view label) {
  std::lock_guard guard(windows_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

// Made with the first web view: the installed runtime, and the profile in
// the local application-data folder named after the identifier.
Result<ICoreWebView2Environment*> Win32App::environment() {
  if (environment_) return environment_.get();
  auto base = local_app_data();
  if (!base) return base.error();
  const auto identifier = os::win32::widen(config_.identifier);
  if (!identifier) return Error{"the identifier is not valid UTF-8"};
  auto created = create_environment(*base + L"\\" + *identifier);
  if (!created) return created.error();
  environment_ = *created;
  return environment_.get();
}

Result<std::shared_ptr<Window>> Win32App::create_window(const WindowConfig& window) {
  if (auto main = main_queue_->require_main_thread("create_window"); !main) return main.error();
  if (get_window(window.label)) return Error{"a window labelled " + window.label + " exists already"};
  if (!config_.assets.contains(content_key(window.app_page)))
    return Error{"no embedded page " + window.app_page};
  auto engine = environment();
  if (!engine) return engine.error();
  auto on_event = [handler = registrations_.on_window_event, app = weak_from_this()](
                      WebWindow& target, const WindowEvent& event) {
    auto self = app.lock();
    if (self && handler) handler(self, target, event);
  };
  auto on_destroyed = [app = weak_from_this()](const std::string& label) {
    if (auto self = app.lock()) {
      std::lock_guard guard(self->windows_mutex_);
      self->windows_.erase(label);
    }
  };
  auto opened = WebWindow::open(window, WebWindow::Context{main_queue_, **engine, content_},
                                on_event, on_destroyed);
  if (!opened) return opened.error();
  std::lock_guard guard(windows_mutex_);
  windows_.emplace(window.label, *opened);
  return std::shared_ptr<Window>(*opened);
}

bool Win32App::tray_icon_shown() const {
  for (const auto& tray : trays_)
    if (tray->shown()) return true;
  return false;
}

Status Win32App::create_tray_icon(TrayIconConfig tray) {
  if (auto main = main_queue_->require_main_thread("create_tray_icon"); !main) return main;
  for (const auto& existing : trays_)
    if (existing->id() == tray.id) return Error{"a tray icon with id " + tray.id + " exists already"};
  auto icon = TrayIcon::create(std::move(tray), weak_from_this(), make_tray_);
  if (!icon) return icon.error();
  trays_.push_back(std::move(*icon));
  return {};
}

void Win32App::exit(int code) {
  main_queue_->post([app = weak_from_this(), code] {
    if (auto self = app.lock()) self->end_loop(code);
  });
}

void Win32App::end_loop(int code) {
  if (exit_code_) return;
  exit_code_ = code;
  if (on_run_event_)
    on_run_event_(shared_from_this(),
                  RunEvent{.kind = RunEventKind::exit_requested, .exit_code = code});
  PostQuitMessage(code);
}

int Win32App::run(RunCallback on_run_event) {
  on_run_event_ = std::move(on_run_event);
  auto self = shared_from_this();
  if (registrations_.setup) {
    if (auto setup = registrations_.setup(self); !setup) {
      // Nothing the hook made outlives it: no icon stays in the tray.
      close_everything();
      std::fprintf(stderr, "the setup hook failed: %s\n", setup.error().message.c_str());
      std::fflush(stderr);
      return EXIT_FAILURE;
    }
  }
  if (on_run_event_) on_run_event_(self, RunEvent{.kind = RunEventKind::ready, .exit_code = 0});
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  const int code = exit_code_.value_or(0);
  if (on_run_event_) on_run_event_(self, RunEvent{.kind = RunEventKind::exit, .exit_code = code});
  close_everything();
  return code;
}

void Win32App::close_everything() {
  main_queue_->close();
  trays_.clear();
  std::map<std::string, std::shared_ptr<WebWindow>, std::less<>> windows;
  {
    std::lock_guard guard(windows_mutex_);
    windows.swap(windows_);
  }
  for (auto& [label, window] : windows) window->destroy();
  environment_ = ComPtr<ICoreWebView2Environment>();
}

}  // namespace talvane::shell::win32
