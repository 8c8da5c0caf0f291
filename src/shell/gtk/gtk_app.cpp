#include "shell/gtk/gtk_app.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "shell/gtk/main_thread.h"
#include "shell/gtk/pixbuf.h"
#include "shell/gtk/web_context.h"

namespace talvane::shell::gtk {
namespace {

struct ExitRequest {
  std::weak_ptr<GtkApp> app;
  int code;
};

}  // namespace

GtkApp::GtkApp(Registrations registrations, AppConfig config)
    : registrations_(std::move(registrations)),
      config_(std::move(config)),
      loop_(g_main_loop_new(nullptr, FALSE)) {
  if (config_.default_window_icon) window_icon_ = pixbuf_from_image(*config_.default_window_icon);
}

GtkApp::~GtkApp() {
  if (window_icon_) g_object_unref(window_icon_);
  g_main_loop_unref(loop_);
}

std::shared_ptr<Window> GtkApp::get_window(std::string_view label) {
  std::lock_guard guard(windows_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

Result<std::shared_ptr<Window>> GtkApp::create_window(const WindowConfig& window) {
  if (auto main = require_main_thread("create_window"); !main) return main.error();
  if (get_window(window.label)) return Error{"a window labelled " + window.label + " exists already"};
  if (!config_.assets.contains("/" + window.app_page))
    return Error{"no embedded page " + window.app_page};
  if (!web_context_) web_context_ = create_web_context(config_);
  auto on_event = [handler = registrations_.on_window_event](WebWindow& target,
                                                              const WindowEvent& event) {
    if (handler) handler(target, event);
  };
  auto on_destroyed = [app = weak_from_this()](const std::string& label) {
    if (auto self = app.lock()) {
      std::lock_guard guard(self->windows_mutex_);
      self->windows_.erase(label);
    }
  };
  auto created = WebWindow::open(window, content_address(window.app_page), web_context_,
                                 window_icon_, on_event, on_destroyed);
  std::lock_guard guard(windows_mutex_);
  windows_.emplace(window.label, created);
  return std::shared_ptr<Window>(created);
}

Result<std::shared_ptr<Menu>> GtkApp::create_menu() {
  if (auto main = require_main_thread("create_menu"); !main) return main.error();
  return std::shared_ptr<Menu>(std::make_shared<TrayMenu>());
}

Status GtkApp::create_tray_icon(TrayIconConfig tray) {
  if (auto main = require_main_thread("create_tray_icon"); !main) return main;
  for (const auto& existing : trays_)
    if (existing->id() == tray.id) return Error{"a tray icon with id " + tray.id + " exists already"};
  auto menu = std::dynamic_pointer_cast<TrayMenu>(tray.menu);
  if (tray.menu && !menu) return Error{"the tray menu was not made by this shell"};
  trays_.push_back(std::make_unique<TrayIcon>(std::move(tray), std::move(menu), weak_from_this()));
  return {};
}

// Deferred through the loop even on the main thread, so that a request made
// before the loop runs (in the setup hook) is not lost.
void GtkApp::exit(int code) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT, handle_exit_request, new ExitRequest{weak_from_this(), code},
      [](gpointer request) { delete static_cast<ExitRequest*>(request); });
}

gboolean GtkApp::handle_exit_request(gpointer data) {
  auto* request = static_cast<ExitRequest*>(data);
  auto self = request->app.lock();
  if (!self || self->exit_code_) return G_SOURCE_REMOVE;
  self->exit_code_ = request->code;
  if (self->on_run_event_)
    self->on_run_event_(self, RunEvent{.kind = RunEventKind::exit_requested, .exit_code = request->code});
  g_main_loop_quit(self->loop_);
  return G_SOURCE_REMOVE;
}

int GtkApp::run(RunCallback on_run_event) {
  on_run_event_ = std::move(on_run_event);
  auto self = shared_from_this();
  if (registrations_.setup) {
    if (auto setup = registrations_.setup(self); !setup) {
      std::fprintf(stderr, "the setup hook failed: %s\n", setup.error().message.c_str());
      std::fflush(stderr);
      return EXIT_FAILURE;
    }
  }
  if (on_run_event_) on_run_event_(self, RunEvent{.kind = RunEventKind::ready, .exit_code = 0});
  g_main_loop_run(loop_);
  const int code = exit_code_.value_or(0);
  deliver_exit_event(code);
  close_everything();
  return code;
}

void GtkApp::deliver_exit_event(int code) {
  if (exit_event_delivered_) return;
  exit_event_delivered_ = true;
  if (on_run_event_)
    on_run_event_(shared_from_this(), RunEvent{.kind = RunEventKind::exit, .exit_code = code});
}

void GtkApp::end_without_display() {
  const int code = exit_code_.value_or(EXIT_FAILURE);
  deliver_exit_event(code);
  std::fflush(nullptr);
  _exit(code);
}

// Dropping the web context closes WebKit's network process, which writes
// cookies and local storage to disk before it ends.
void GtkApp::close_everything() {
  trays_.clear();
  std::map<std::string, std::shared_ptr<WebWindow>, std::less<>> windows;
  {
    std::lock_guard guard(windows_mutex_);
    windows.swap(windows_);
  }
  for (auto& [label, window] : windows) window->destroy();
  if (web_context_) {
    g_object_unref(web_context_);
    web_context_ = nullptr;
  }
  // Lets the web views hand their last messages to WebKit's processes; a
  // bound, because WebKit may keep sources of its own ready.
  for (int i = 0; i < 100 && g_main_context_pending(nullptr); ++i)
    g_main_context_iteration(nullptr, FALSE);
}

}  // namespace talvane::shell::gtk
