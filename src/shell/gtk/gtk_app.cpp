#include "shell/gtk/gtk_app.h"

#include <cstdlib>

#include "os/desktop.h"
#include "os/termination.h"
#include "shell/gtk/pixbuf.h"
#include "shell/gtk/web_context.h"
#include "shell/gtk/web_window.h"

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

GtkApp::GtkApp(Registrations registrations, ShellConfig config, TrayBackendFactory make_tray)
    : GtkApp(std::move(registrations), std::move(config), std::move(make_tray),
             attach_queue_source()) {}

GtkApp::GtkApp(Registrations registrations, ShellConfig config, TrayBackendFactory make_tray,
               GSource* wake_source)
    : AppBase(std::move(registrations), std::move(config), std::move(make_tray),
              std::make_shared<MainQueue>(
                  [wake_source] { g_source_set_ready_time(wake_source, 0); })),
      loop_(g_main_loop_new(nullptr, FALSE)),
      wake_source_(wake_source) {
  reinterpret_cast<QueueSource*>(wake_source_)->queue = main_queue().get();
  if (const auto& icon = this->config().default_window_icon)
    window_icon_ = pixbuf_from_image(*icon);
}

GtkApp::~GtkApp() {
  main_queue()->close();
  g_source_destroy(wake_source_);
  g_source_unref(wake_source_);
  if (window_icon_) g_object_unref(window_icon_);
  g_main_loop_unref(loop_);
}

Result<std::shared_ptr<WebWindowBase>> GtkApp::open_window(const WindowConfig& window,
                                                           WebWindowBase::Handlers handlers) {
  if (!web_context_)
    web_context_ = create_web_context(config().identifier, config().server_address, content());
  return std::shared_ptr<WebWindowBase>(WebWindow::open(window, content_address(window.app_page),
                                                        web_context_, window_icon_, main_queue(),
                                                        std::move(handlers)));
}

void GtkApp::run_after(std::chrono::milliseconds delay, std::function<void()> task) {
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
      [](gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkApp::run_loop() { g_main_loop_run(loop_); }

void GtkApp::quit_loop(int) { g_main_loop_quit(loop_); }

void GtkApp::setup_failed(const std::string& report) {
  os::report_fatal_error(config().product_name,
                         {.summary = os::start_failed_summary(config().product_name),
                          .detail = report,
                          .download_page = std::nullopt});
}

void GtkApp::end_without_display() {
  const int code = exit_code().value_or(EXIT_FAILURE);
  deliver_exit_event(code);
  os::end_process(code);
}

// Dropping the web context closes WebKit's network process, which writes
// cookies and local storage to disk before it ends.
void GtkApp::close_engine() {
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
