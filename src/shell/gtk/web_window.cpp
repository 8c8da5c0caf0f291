#include "shell/gtk/web_window.h"

#include <cmath>
#include <utility>

#include "os/desktop.h"
#include "shell/gtk/downloads.h"
#include "shell/gtk/engine_profile.h"
#include "shell/gtk/printing.h"
#include "shell/gtk/web_context.h"
#include "shell/navigation_rule.h"
#include "shell/work_area.h"

namespace talvane::shell::gtk {
namespace {

int whole_pixels(double logical) {
  return static_cast<int>(std::lround(logical));
}

PixelSize whole_pixels(const LogicalSize& logical) {
  return {whole_pixels(logical.width), whole_pixels(logical.height)};
}

// The work area of the monitor a new window opens on, the primary one
// (the first where none is marked primary): the screen less the panels
// docked to its edges. Empty when the display names no monitor.
PixelRect work_area(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return {};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return {area.x, area.y, area.width, area.height};
}

// What the engine reports for a server that is not there, or went away
// while answering: refused, closed or reset, or cut off mid-reply.
LoadFailure failure_of(const GError* error) {
  if (error->domain == G_IO_ERROR &&
      (error->code == G_IO_ERROR_CONNECTION_REFUSED || error->code == G_IO_ERROR_CONNECTION_CLOSED ||
       error->code == G_IO_ERROR_PARTIAL_INPUT))
    return LoadFailure::cannot_connect;
  return LoadFailure::other;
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
  const PixelRect area = work_area(window);
  const PixelRect placed = fit_into(whole_pixels(config.inner_size), area);
  gtk_window_set_default_size(window, placed.width, placed.height);
  if (area.width > 0) gtk_window_move(window, placed.x, placed.y);
  const PixelSize least = least_within(whole_pixels(config.min_inner_size), area);
  GdkGeometry minimum{};
  minimum.min_width = least.width;
  minimum.min_height = least.height;
  gtk_window_set_geometry_hints(window, nullptr, &minimum, GDK_HINT_MIN_SIZE);
  if (icon) gtk_window_set_icon(window, icon);

  WebKitSettings* settings = create_web_view_settings();
  self->view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  g_object_unref(settings);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(self->view_));
  watch_download_requests(self->view_);

  g_signal_connect(self->window_, "event", G_CALLBACK(on_gdk_event), self.get());
  g_signal_connect(self->window_, "destroy", G_CALLBACK(on_destroy), self.get());
  g_signal_connect(self->view_, "load-changed", G_CALLBACK(on_load_changed), self.get());
  g_signal_connect(self->view_, "load-failed", G_CALLBACK(on_load_failed), self.get());
  g_signal_connect(self->view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   self.get());
  g_signal_connect(self->view_, "decide-policy", G_CALLBACK(on_decide_policy), self.get());
  g_signal_connect(self->view_, "create", G_CALLBACK(on_create), self.get());
  g_signal_connect(self->view_, "context-menu", G_CALLBACK(on_context_menu), self.get());
  g_signal_connect(self->view_, "button-press-event", G_CALLBACK(on_press), self.get());
  g_signal_connect(self->view_, "key-press-event", G_CALLBACK(on_press), self.get());
  g_signal_connect(self->view_, "print", G_CALLBACK(on_print), self.get());

  self->own_navigation_ = address;
  if (!is_content_address(address.c_str())) self->home_ = address;
  webkit_web_view_load_uri(self->view_, address.c_str());
  self->opened_on(address);
  gtk_widget_show_all(self->window_);
  // The map request leaves now rather than when the loop first runs: the
  // tray's set-up comes next, with round trips on the session bus, and the
  // window manager can place the window meanwhile.
  gdk_display_flush(gtk_widget_get_display(self->window_));
  return self;
}

void WebWindow::perform(const PageAction& action) {
  if (action.kind == PageAction::Kind::script)
    webkit_web_view_evaluate_javascript(view_, action.text.data(),
                                        static_cast<gssize>(action.text.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  else {
    own_navigation_ = action.text;
    if (!is_content_address(action.text.c_str())) home_ = action.text;
    webkit_web_view_load_uri(view_, action.text.c_str());
  }
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
    return self->keep_main_frame(WEBKIT_RESPONSE_POLICY_DECISION(decision));
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!webkit_navigation_action_is_redirect(action))
    self->gesture_began_load_ = webkit_navigation_action_is_user_gesture(action) != FALSE;
  if (address && !self->own_navigation_.empty() && self->own_navigation_ == address) {
    self->own_navigation_.clear();
    return FALSE;
  }
  // The engine does not say here whether a frame or the main frame goes,
  // so web addresses are judged as a frame's; the main frame's origin is
  // kept once its response is known.
  if (self->let_page_lead(action, false)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The main frame's page, after every redirect, stays on the home origin or
// the embedded content; what the user's click began elsewhere goes to the
// browser, and a redirect of the application's own navigation away from
// home is refused as a page's would be.
gboolean WebWindow::keep_main_frame(WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return FALSE;
  const char* address = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
  if (!address || is_content_address(address)) return FALSE;
  if (lead(address, false, gesture_began_load_, false)) return FALSE;
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return TRUE;
}

gboolean WebWindow::on_press(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  self->hand_overs_.user_pressed();
  self->prints_.user_pressed();
  return FALSE;
}

// The engine's own dialog would run a nested loop until dismissed; a print
// the user did not ask for is dropped.
gboolean WebWindow::on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (self->prints_.allow()) show_print_dialog(self->window_, operation);
  return TRUE;
}

// The application opens no window of its own; a page's request for one goes
// where the rule sends it, and the page stays.
GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  static_cast<WebWindow*>(data)->let_page_lead(action, true);
  return nullptr;
}

bool WebWindow::let_page_lead(WebKitNavigationAction* action, bool new_window) {
  const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return lead(address, new_window, webkit_navigation_action_is_user_gesture(action) != FALSE,
              !new_window);
}

bool WebWindow::lead(const char* address, bool new_window, bool user_gesture, bool subframe) {
  if (!address) return false;
  const NavigationRequest request{
      .address = address,
      .new_window = new_window,
      .user_gesture = user_gesture,
      .to_embedded_content = is_content_address(address),
      .from_embedded_content = is_content_address(webkit_web_view_get_uri(view_)),
      .subframe = subframe,
      .home = home_};
  const NavigationVerdict verdict = judge_navigation(request);
  if (verdict == NavigationVerdict::engine) return true;
  if (verdict != NavigationVerdict::refuse && hand_overs_.take()) {
    if (verdict == NavigationVerdict::browser) (void)os::open_in_browser(address);
    else (void)os::open_mail_address(address);
  }
  return false;
}

// The engine reports the context menu's "Open Link in New Window" as a
// request no user made; the item is replaced by one that is the user's.
gboolean WebWindow::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                    WebKitHitTestResult* hit, gpointer data) {
  const char* link = webkit_hit_test_result_get_link_uri(hit);
  if (!link) return FALSE;
  GList* items = webkit_context_menu_get_items(menu);
  for (guint position = 0; items; items = items->next, ++position) {
    auto* item = static_cast<WebKitContextMenuItem*>(items->data);
    if (webkit_context_menu_item_get_stock_action(item) !=
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW)
      continue;
    using Weak = std::weak_ptr<WebWindow>;
    GSimpleAction* open = g_simple_action_new("open-link-in-new-window", G_VARIANT_TYPE_STRING);
    auto* weak =
        new Weak(std::static_pointer_cast<WebWindow>(static_cast<WebWindow*>(data)->shared_from_this()));
    g_signal_connect_data(
        open, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* address, gpointer target) {
          if (auto self = static_cast<Weak*>(target)->lock(); self && self->view_)
            self->lead(g_variant_get_string(address, nullptr), true, true, false);
        }),
        weak, +[](gpointer target, GClosure*) { delete static_cast<Weak*>(target); }, GConnectFlags{});
    webkit_context_menu_remove(menu, item);
    WebKitContextMenuItem* replacement = webkit_context_menu_item_new_from_gaction(
        G_ACTION(open), "Open Link in New _Window", g_variant_new_string(link));
    webkit_context_menu_insert(menu, replacement, static_cast<gint>(position));
    g_object_unref(open);
    break;
  }
  return FALSE;
}

void WebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    self->load_cancelled_ = false;
    self->page_started();
  }
  if (event == WEBKIT_LOAD_COMMITTED) {
    const char* address = webkit_web_view_get_uri(view);
    self->page_committed(address ? address : "");
  }
  if (event == WEBKIT_LOAD_FINISHED) {
    const bool cancelled = std::exchange(self->load_cancelled_, false);
    if (cancelled)
      self->page_abandoned();
    else
      self->page_loaded();
  }
}

// The engine reports a load given up for another as a cancelled failure,
// then its end.
gboolean WebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* address, GError* error,
                                   gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  // A load the window refused, or that became a download, failed nothing.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
    self->load_cancelled_ = true;
  else
    self->main_frame_failed(address ? address : "", failure_of(error));
  return FALSE;
}

// A process ended through the API was ended by the application itself,
// which wants nothing back.
void WebWindow::on_web_process_terminated(WebKitWebView* view,
                                          WebKitWebProcessTerminationReason reason, gpointer data) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const char* shown = webkit_web_view_get_uri(view);
  static_cast<WebWindow*>(data)->web_process_crashed(shown ? shown : "");
}

Status WebWindow::unminimize_impl() {
  gtk_window_deiconify(GTK_WINDOW(window_));
  return {};
}

Status WebWindow::show_impl() {
  gtk_widget_show(window_);
  return {};
}

Status WebWindow::hide_impl() {
  gtk_widget_hide(window_);
  return {};
}

Status WebWindow::set_focus_impl() {
  gtk_window_present(GTK_WINDOW(window_));
  return {};
}

// The web process is ended first: a busy page would otherwise keep it
// running, at full speed, until the engine gives up on it long after the
// application has gone.
void WebWindow::destroy() {
  if (!alive()) return;
  webkit_web_view_terminate_web_process(view_);
  gtk_widget_destroy(window_);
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
