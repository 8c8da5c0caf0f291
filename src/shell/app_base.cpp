#include "shell/app_base.h"

#include <cstdlib>

#include "os/termination.h"

namespace talvane::shell {

AppBase::AppBase(Registrations registrations, ShellConfig config, TrayBackendFactory make_tray,
                 std::shared_ptr<MainQueue> main_queue)
    : registrations_(std::move(registrations)),
      config_(std::move(config)),
      make_tray_(std::move(make_tray)),
      content_(config_.assets, config_.content_security_policy),
      main_queue_(std::move(main_queue)) {}

std::shared_ptr<Window> AppBase::get_window(std::string_view label) {
  std::lock_guard guard(windows_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

Result<std::shared_ptr<Window>> AppBase::create_window(const WindowConfig& window) {
  if (auto main = main_queue_->require_main_thread("create_window"); !main) return main.error();
  if (get_window(window.label)) return Error{"a window labelled " + window.label + " exists already"};
  if (!config_.assets.contains(content_key(window.app_page)))
    return Error{"no embedded page " + window.app_page};
  WebWindowBase::Handlers handlers{
      .on_event =
          [handler = registrations_.on_window_event, app = weak_from_this()](
              Window& target, const WindowEvent& event) {
            auto self = app.lock();
            if (self && handler) handler(self, target, event);
          },
      .on_destroyed =
          [app = weak_from_this()](const std::string& label) {
            if (auto self = app.lock()) {
              std::lock_guard guard(self->windows_mutex_);
              self->windows_.erase(label);
            }
          },
      .on_hidden =
          [app = weak_from_this()] {
            if (auto self = app.lock()) self->window_hidden();
          },
  };
  auto opened = open_window(window, std::move(handlers));
  if (!opened) return opened.error();
  std::lock_guard guard(windows_mutex_);
  windows_.emplace(window.label, *opened);
  return std::shared_ptr<Window>(*opened);
}

Status AppBase::create_tray_icon(TrayIconConfig tray) {
  if (auto main = main_queue_->require_main_thread("create_tray_icon"); !main) return main;
  for (const auto& existing : trays_)
    if (existing->id() == tray.id) return Error{"a tray icon with id " + tray.id + " exists already"};
  auto icon = TrayIcon::create(std::move(tray), weak_from_this(), make_tray_,
                               [this] { tray_shown_changed(); });
  if (!icon) return icon.error();
  trays_.push_back(std::move(*icon));
  return {};
}

// A hidden window needs a tray icon to bring it back. Hidden while no tray
// shows one, the window would be out of reach with the application still
// running, so the application ends as Quit ends it; a tray that goes away
// later gets a while to come back before the windows show again.
void AppBase::window_hidden() {
  if (!tray_icon_shown()) exit(0);
}

void AppBase::tray_shown_changed() {
  const unsigned change = ++tray_changes_;
  if (tray_icon_shown()) return;
  run_after(tray_absence_limit, [app = weak_from_this(), change] {
    auto self = app.lock();
    if (self && self->tray_changes_ == change && !self->tray_icon_shown())
      self->show_every_window();
  });
}

void AppBase::show_every_window() {
  std::vector<std::shared_ptr<WebWindowBase>> windows;
  {
    std::lock_guard guard(windows_mutex_);
    for (const auto& [label, window] : windows_) windows.push_back(window);
  }
  for (const auto& window : windows) ignore_failure(window->show());
}

bool AppBase::tray_icon_shown() const {
  for (const auto& tray : trays_)
    if (tray->shown()) return true;
  return false;
}

void AppBase::exit(int code) {
  {
    std::lock_guard guard(exit_mutex_);
    if (!setup_failed_) {
      if (!asked_exit_code_) asked_exit_code_ = code;
      main_queue_->post([app = weak_from_this(), code] {
        if (auto self = app.lock()) self->end_loop(code);
      });
      return;
    }
  }
  os::end_process(EXIT_FAILURE);
}

// A nested loop, a dialog's say, may hold run_loop back for as long as the
// user leaves the dialog open, or for ever: an exit asked for inside one is
// finished there and then.
void AppBase::end_loop(int code) {
  if (exit_code_) return;
  exit_code_ = code;
  if (on_run_event_)
    on_run_event_(shared_from_this(),
                  RunEvent{.kind = RunEventKind::exit_requested, .exit_code = code});
  if (in_nested_loop()) os::end_process(finish_exit());
  quit_loop(code);
}

// An exit asked for while the setup hook waits (on the web engine, say)
// ends the hook's wait; what the hook then reports is no failure of its own,
// and neither is it when the request is still on its way.
int AppBase::run(RunCallback on_run_event) {
  on_run_event_ = std::move(on_run_event);
  auto self = shared_from_this();
  if (registrations_.setup) {
    if (auto setup = registrations_.setup(self); !setup && !exit_code_) {
      const auto asked = settle_setup_failure();
      if (!asked) return report_setup_failure(setup.error());
      end_loop(*asked);
    }
  }
  if (!exit_code_) {
    if (on_run_event_) on_run_event_(self, RunEvent{.kind = RunEventKind::ready, .exit_code = 0});
    run_loop();
  }
  return finish_exit();
}

std::optional<int> AppBase::settle_setup_failure() {
  std::lock_guard guard(exit_mutex_);
  if (!asked_exit_code_) setup_failed_ = true;
  return asked_exit_code_;
}

// Reported once nothing the hook made is left: no window or tray icon stays
// on screen while the report shows. A request to end (an installer, the end
// of the session) ends the report with the process.
int AppBase::report_setup_failure(const Error& error) {
  close_everything();
  setup_failed("the setup hook failed: " + error.message);
  return EXIT_FAILURE;
}

int AppBase::finish_exit() {
  const int code = exit_code_.value_or(0);
  deliver_exit_event(code);
  close_everything();
  return code;
}

void AppBase::deliver_exit_event(int code) {
  if (exit_event_delivered_) return;
  exit_event_delivered_ = true;
  if (on_run_event_)
    on_run_event_(shared_from_this(), RunEvent{.kind = RunEventKind::exit, .exit_code = code});
}

void AppBase::close_everything() {
  main_queue_->close();
  trays_.clear();
  std::map<std::string, std::shared_ptr<WebWindowBase>, std::less<>> windows;
  {
    std::lock_guard guard(windows_mutex_);
    windows.swap(windows_);
  }
  for (auto& [label, window] : windows) window->destroy();
  close_engine();
}

void AppShell::run(RunCallback on_run_event) {
  os::end_process(app_->run(std::move(on_run_event)));
}

}  // namespace talvane::shell
