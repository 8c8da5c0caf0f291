#include "shell/gtk/web_window.h"

#include <cmath>

#include "shell/compositing.h"

namespace talvane::shell::gtk {
namespace {

int whole_pixels(double logical) {
  return static_cast<int>(std::lround(logical));
}

WebKitSettings* web_view_settings() {
  WebKitSettings* settings = webkit_settings_new();
  if (compositing_for(render_node_folder()) == Compositing::off) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  return settings;
}

}  // namespace

WebWindow::WebWindow(std::string label, std::shared_ptr<MainQueue> main_queue,
                     EventHandler on_event, DestroyedHandler on_destroyed)
    : label_(std::move(label)),
      main_queue_(std::move(main_queue)),
      on_event_(std::move(on_event)),
      on_destroyed_(std::move(on_destroyed)) {}

std::shared_ptr<WebWindow> WebWindow::open(const WindowConfig& config, const std::string& address,
                                           WebKitWebContext* context, GdkPixbuf* icon,
                                           std::shared_ptr<MainQueue> main_queue,
                                           EventHandler on_event, DestroyedHandler on_destroyed) {
  std::shared_ptr<WebWindow> self(new WebWindow(config.label, std::move(main_queue),
                                                std::move(on_event), std::move(on_destroyed)));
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

  WebKitSettings* settings = web_view_settings();
  self->view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  g_object_unref(settings);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(self->view_));

  g_signal_connect(self->window_, "event", G_CALLBACK(on_gdk_event), self.get());
  g_signal_connect(self->window_, "destroy", G_CALLBACK(on_destroy), self.get());
  g_signal_connect(self->view_, "load-changed", G_CALLBACK(on_load_changed), self.get());

  webkit_web_view_load_uri(self->view_, address.c_str());
  gtk_widget_show_all(self->window_);
  return self;
}

Status WebWindow::eval(std::string script) {
  return enqueue(PageAction{PageAction::Kind::script, std::move(script)});
}

Status WebWindow::navigate(std::string url) {
  return enqueue(PageAction{PageAction::Kind::navigation, std::move(url)});
}

// Every caller, the main thread included, goes through the queue and the
// main loop, so actions keep the order in which they were handed over.
Status WebWindow::enqueue(PageAction action) {
  if (!alive_ || !page_queue_.push(std::move(action)))
    return Error{"the window " + label_ + " is gone"};
  main_queue_->post([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->run_ready_actions();
  });
  return {};
}

void WebWindow::run_ready_actions() {
  if (alive_) page_queue_.drain([this](const PageAction& action) { perform(action); });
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
  if (event == WEBKIT_LOAD_STARTED) self->page_queue_.page_started();
  if (event == WEBKIT_LOAD_FINISHED) {
    self->page_queue_.page_loaded();
    self->run_ready_actions();
  }
}

Status WebWindow::check_usable(const char* operation) const {
  if (auto main = main_queue_->require_main_thread(operation); !main) return main;
  if (!alive_) return Error{"the window " + label_ + " is gone"};
  return {};
}

Status WebWindow::unminimize() {
  if (auto usable = check_usable("unminimize"); !usable) return usable;
  gtk_window_deiconify(GTK_WINDOW(window_));
  return {};
}

Status WebWindow::show() {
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
  if (alive_) gtk_widget_destroy(window_);
}

gboolean WebWindow::on_gdk_event(GtkWidget*, GdkEvent* event, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (!self->on_event_) return FALSE;
  auto keep = self->shared_from_this();
  if (event->type != GDK_DELETE) {
    self->on_event_(*self, WindowEvent{.kind = WindowEvent::Kind::other, .close_request = nullptr});
    return FALSE;
  }
  CloseRequest request;
  self->on_event_(*self,
                  WindowEvent{.kind = WindowEvent::Kind::close_requested, .close_request = &request});
  return request.prevented() ? TRUE : FALSE;
}

void WebWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  auto keep = self->shared_from_this();
  self->alive_ = false;
  self->window_ = nullptr;
  self->view_ = nullptr;
  self->page_queue_.close();
  if (self->on_destroyed_) self->on_destroyed_(self->label_);
}

}  // namespace talvane::shell::gtk
