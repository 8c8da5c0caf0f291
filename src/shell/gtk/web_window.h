#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell/navigation_rule.h"
#include "shell/print_allowance.h"
#include "shell/web_window_base.h"

namespace talvane::shell::gtk {

// A GtkWindow holding one web view.
class WebWindow final : public WebWindowBase {
 public:
  // Main thread only. The window is shown and starts loading `address`.
  static std::shared_ptr<WebWindow> open(const WindowConfig& config, const std::string& address,
                                         WebKitWebContext* context, GdkPixbuf* icon,
                                         std::shared_ptr<MainQueue> main_queue, Handlers handlers);

  void destroy() override;

 private:
  using WebWindowBase::WebWindowBase;

  void perform(const PageAction& action) override;
  bool has_web_view() const override { return view_ != nullptr; }
  Status unminimize_impl() override;
  Status show_impl() override;
  Status hide_impl() override;
  Status set_focus_impl() override;
  void forget_native_window() override;

  static gboolean on_gdk_event(GtkWidget*, GdkEvent* event, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* address,
                                 GError* error, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                  WebKitHitTestResult* hit, gpointer self);
  // What a page asked for, by the shared rule; true when the engine goes on.
  bool let_page_lead(WebKitNavigationAction* action, bool new_window);
  // `subframe` where the engine cannot say that the main frame goes.
  bool lead(const char* address, bool new_window, bool user_gesture, bool subframe);
  gboolean keep_main_frame(WebKitResponsePolicyDecision* decision);
  static gboolean on_press(GtkWidget* view, GdkEvent* event, gpointer self);
  static gboolean on_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer self);

  static void on_web_process_terminated(WebKitWebView* view,
                                        WebKitWebProcessTerminationReason reason, gpointer self);

  GtkWidget* window_ = nullptr;   // main thread only
  WebKitWebView* view_ = nullptr;  // main thread only
  // The address the application sent the view to last, until the engine
  // asks about it: that navigation is the application's, not a page's.
  std::string own_navigation_;  // main thread only
  // The address outside the embedded content that the application sent the
  // view to last (NavigationRequest::home).
  std::string home_;  // main thread only
  // Whether a user's gesture began the latest navigation (before its
  // redirects).
  bool gesture_began_load_ = false;  // main thread only
  HandOverAllowance hand_overs_;     // main thread only
  PrintAllowance prints_;            // main thread only
  // The load that ends next was given up for another one.
  bool load_cancelled_ = false;  // main thread only
};

}  // namespace talvane::shell::gtk
