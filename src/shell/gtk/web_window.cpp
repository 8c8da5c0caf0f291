#include "shell/gtk/web_window.h"

#include <cmath>

#include "shell/gtk/engine_profile.h"

namespace talvane::shell::gtk {
namespace {

int whole_pixels(double logical) {
  return static_cast<int>(std::lround(logical));
}

}  // namespace

std::shared_ptr<WebWindow> WebWindow::open(const WindowConfig& config, const std::string& address,
                                           WebKitWebContext* context, GdkPixbuf* icon,
                                           std::shared_ptr<MainQueue> main_queue,
                                           Handlers handlers) {
  std::shared_ptr<WebWindow> self(
      new WebWindow(config.label, std::move(main_queue), std::move(handlers)));
  self->window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(self->window_);
  gtk_window_set_title(window, config.title.c_str());
  // Without client-side decorations GTK 3's default size is the content area.
  gtk_window_set_default_size(window, whole_pixels(config.inner_size.width),
                              whole_pixels(config.inner_size.height));
  GdkGeometry minimum{};
  minimum.min_width = whole_pixels(config.min_inner_size.width);
  minimum.min_height = whole_pixels(config.min_inner_size.height);
  gtk_window_set_geometry_hints(window, nullptr, &minimum, GDK_HINT_MIN_SIZE);
  if (icon) gtk_window_set_icon(window, icon);

  WebKitSettings* settings = create_web_view_settings();
  self->view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  g_object_unref(settings);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(self->view_));

  g_signal_connect(self->window_, "event", G_CALLBACK(on_gdk_event), self.get());
  g_signal_connect(self->window_, "destroy", G_CALLBACK(on_destroy), self.get());
  g_signal_connect(self->view_, "load-changed", G_CALLBACK(on_load_changed), self.get());
  g_signal_connect(self->view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   self.get());

  webkit_web_view_load_uri(self->view_, address.c_str());
  self->opened_on(address);
  gtk_widget_show_all(self->window_);
  return self;
}

void WebWindow::perform(const PageAction& action) {
  if (action.kind == PageAction::Kind::script)
    webkit_web_view_evaluate_javascript(view_, action.text.data(),
                                        static_cast<gssize>(action.text.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  else
    webkit_web_view_load_uri(view_, action.text.c_str());
}

void WebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (event == WEBKIT_LOAD_STARTED) self->page_started();
  if (event == WEBKIT_LOAD_FINISHED) self->page_loaded();
}

// A process ended through the API was ended by the application itself,
// which wants nothing back.
void WebWindow::on_web_process_terminated(WebKitWebView* view,
                                          WebKitWebProcessTerminationReason reason, gpointer data) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const char* shown = webkit_web_view_get_uri(view);
  static_cast<WebWindow*>(data)->web_process_crashed(shown ? shown : "");
}

Status WebWindow::unminimize() {
  if (auto usable = check_usable("unminimize"); !usable) return usable;
  gtk_window_deiconify(GTK_WINDOW(window_));
  return {};
}

Status WebWindow::show_native() {
  if (auto usable = check_usable("show"); !usable) return usable;
  gtk_widget_show(window_);
  return {};
}

Status WebWindow::hide() {
  if (auto usable = check_usable("hide"); !usable) return usable;
  gtk_widget_hide(window_);
  return {};
}

Status WebWindow::set_focus() {
  if (auto usable = check_usable("set_focus"); !usable) return usable;
  gtk_window_present(GTK_WINDOW(window_));
  return {};
}

void WebWindow::destroy() {
  if (alive()) gtk_widget_destroy(window_);
}

gboolean WebWindow::on_gdk_event(GtkWidget*, GdkEvent* event, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  auto keep = self->shared_from_this();
  if (event->type != GDK_DELETE) {
    self->handle_event(WindowEvent{.kind = WindowEvent::Kind::other, .close_request = nullptr});
    return FALSE;
  }
  CloseRequest request;
  self->handle_event(
      WindowEvent{.kind = WindowEvent::Kind::close_requested, .close_request = &request});
  return request.prevented() ? TRUE : FALSE;
}

void WebWindow::on_destroy(GtkWidget*, gpointer data) {
  static_cast<WebWindow*>(data)->window_destroyed();
}

void WebWindow::forget_native_window() {
  window_ = nullptr;
  view_ = nullptr;
}

}  // namespace talvane::shell::gtk
