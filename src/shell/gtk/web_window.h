#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <memory>

#include "shell/main_queue.h"
#include "shell/page_queue.h"
#include "shell/shell.h"

namespace talvane::shell::gtk {

// A GtkWindow holding one web view, whose scripts and navigations go
// through the shared PageQueue onto the application's MainQueue.
class WebWindow final : public Window, public std::enable_shared_from_this<WebWindow> {
 public:
  using EventHandler = std::function<void(WebWindow&, const WindowEvent&)>;
  using DestroyedHandler = std::function<void(const std::string& label)>;

  // Main thread only. The window is shown and starts loading `address`.
  static std::shared_ptr<WebWindow> open(const WindowConfig& config, const std::string& address,
                                         WebKitWebContext* context, GdkPixbuf* icon,
                                         std::shared_ptr<MainQueue> main_queue,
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
  WebWindow(std::string label, std::shared_ptr<MainQueue> main_queue, EventHandler on_event,
            DestroyedHandler on_destroyed);

  Status enqueue(PageAction action);
  void run_ready_actions();
  void perform(const PageAction& action);
  Status check_usable(const char* operation) const;

  static gboolean on_gdk_event(GtkWidget*, GdkEvent* event, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);

  const std::string label_;
  const std::shared_ptr<MainQueue> main_queue_;
  EventHandler on_event_;
  DestroyedHandler on_destroyed_;
  GtkWidget* window_ = nullptr;   // main thread only
  WebKitWebView* view_ = nullptr;  // main thread only
  std::atomic<bool> alive_{true};
  PageQueue page_queue_;
};

}  // namespace talvane::shell::gtk
