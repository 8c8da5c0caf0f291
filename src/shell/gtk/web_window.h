#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "shell/shell.h"

namespace talvane::shell::gtk {

// A GtkWindow holding one web view. Scripts and navigations wait in one
// queue while a page is loading, because WebKit drops scripts handed to a
// page that has not finished loading, and a script handed over right after a
// navigation would otherwise run in the page being left.
class WebWindow final : public Window, public std::enable_shared_from_this<WebWindow> {
 public:
  using EventHandler = std::function<void(WebWindow&, const WindowEvent&)>;
  using DestroyedHandler = std::function<void(const std::string& label)>;

  // Main thread only. The window is shown and starts loading `address`.
  static std::shared_ptr<WebWindow> open(const WindowConfig& config, const std::string& address,
                                         WebKitWebContext* context, GdkPixbuf* icon,
                                         EventHandler on_event, DestroyedHandler on_destroyed);

  const std::string& label() const override { return label_; }
  Status eval(std::string script) override;
  Status navigate(std::string url) override;
  Status unminimize() override;
  Status show() override;
  Status hide() override;
  Status set_focus() override;

  // Main thread only.
  void destroy();

 private:
  struct Action {
    enum class Kind { script, navigation };
    Kind kind = Kind::script;
    std::string text;
  };

  WebWindow(std::string label, EventHandler on_event, DestroyedHandler on_destroyed);

  Status enqueue(Action action);
  void run_ready_actions();
  Status check_usable(const char* operation) const;

  static gboolean on_gdk_event(GtkWidget*, GdkEvent* event, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean run_ready_actions_later(gpointer weak_self);

  const std::string label_;
  EventHandler on_event_;
  DestroyedHandler on_destroyed_;
  GtkWidget* window_ = nullptr;   // main thread only
  WebKitWebView* view_ = nullptr;  // main thread only
  bool page_loading_ = true;       // main thread only
  std::atomic<bool> alive_{true};
  std::mutex queue_mutex_;
  std::deque<Action> queue_;  // guarded by queue_mutex_
};

}  // namespace talvane::shell::gtk
