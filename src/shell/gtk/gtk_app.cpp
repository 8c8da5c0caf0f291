#include "shell/gtk/gtk_app.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "shell/gtk/pixbuf.h"
#include "shell/gtk/web_context.h"

namespace talvane::shell::gtk {
namespace {

struct QueueSource {
  GSource source;
  MainQueue* queue;
};

gboolean dispatch_queue(GSource* source, GSourceFunc, gpointer) {
  // Cleared before the tasks run, so that what they post wakes the loop
  // again.
  g_source_set_ready_time(source, -1);
  reinterpret_cast<QueueSource*>(source)->queue->run_pending();
  return G_SOURCE_CONTINUE;
}

GSourceFuncs queue_source_funcs = {nullptr, nullptr, dispatch_queue, nullptr, nullptr, nullptr};

// GLib sets a source's ready time from any thread and wakes the loop that
// polls it; no pointer travels.
GSource* attach_queue_source() {
  GSource* source = g_source_new(&queue_source_funcs, sizeof(QueueSource));
  g_source_set_name(source, "talvane main queue");
  g_source_attach(source, nullptr);
  return source;
}

}  // namespace

GtkApp::GtkApp(Registrations registrations, AppConfig config, TrayBackendFactory make_tray)
    : registrations_(std::move(registrations)),
      config_(std::move(config)),
      make_tray_(std::move(make_tray)),
      content_(config_.assets, config_.content_security_policy),
      loop_(g_main_loop_new(nullptr, FALSE)),
      wake_source_(attach_queue_source()),
      main_queue_(std::make_shared<MainQueue>(
          [source = wake_source_] { g_source_set_ready_time(source, 0); })) {
  reinterpret_cast<QueueSource*>(wake_source_)->queue = main_queue_.get();
  if (config_.default_window_icon) window_icon_ = pixbuf_from_image(*config_.default_window_icon);
}

GtkApp::~GtkApp() {
  main_queue_->close();
  g_source_destroy(wake_source_);
  g_source_unref(wake_source_);
  if (window_icon_) g_object_unref(window_icon_);
  g_main_loop_unref(loop_);
}

std::shared_ptr<Window> GtkApp::get_window(std::string_view label) {
  std::lock_guard guard(windows_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

Result<std::shared_ptr<Window>> GtkApp::create_window(const WindowConfig& window) {
  if (auto main = main_queue_->require_main_thread("create_window"); !main) return main.error();
  if (get_window(window.label)) return Error{"a window labelled " + window.label + " exists already"};
  if (!config_.assets.contains(content_key(window.app_page)))
    return Error{"no embedded page " + window.app_page};
  if (!web_context_) web_context_ = create_web_context(config_.identifier, content_);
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
  auto created = WebWindow::open(window, content_address(window.app_page), web_context_,
                                 window_icon_, main_queue_, on_event, on_destroyed);
  std::lock_guard guard(windows_mutex_);
  windows_.emplace(window.label, created);
  return std::shared_ptr<Window>(created);
}

Status GtkApp::create_tray_icon(TrayIconConfig tray) {
  if (auto main = main_queue_->require_main_thread("create_tray_icon"); !main) return main;
  for (const auto& existing : trays_)
    if (existing->id() == tray.id) return Error{"a tray icon with id " + tray.id + " exists already"};
  auto icon = TrayIcon::create(std::move(tray), weak_from_this(), make_tray_);
  if (!icon) return icon.error();
  trays_.push_back(std::move(*icon));
  return {};
}

bool GtkApp::tray_icon_shown() const {
  for (const auto& tray : trays_)
    if (tray->shown()) return true;
  return false;
}

void GtkApp::exit(int code) {
  main_queue_->post([app = weak_from_this(), code] {
    if (auto self = app.lock()) self->end_loop(code);
  });
}

void GtkApp::end_loop(int code) {
  if (exit_code_) return;
  exit_code_ = code;
  if (on_run_event_)
    on_run_event_(shared_from_this(),
                  RunEvent{.kind = RunEventKind::exit_requested, .exit_code = code});
  g_main_loop_quit(loop_);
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
  main_queue_->close();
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
