#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "shell/gtk/tray.h"
#include "shell/gtk/web_window.h"
#include "shell/shell.h"

namespace talvane::shell::gtk {

class GtkApp final : public App, public std::enable_shared_from_this<GtkApp> {
 public:
  GtkApp(Registrations registrations, AppConfig config);
  ~GtkApp() override;
  GtkApp(const GtkApp&) = delete;
  GtkApp& operator=(const GtkApp&) = delete;

  std::shared_ptr<Window> get_window(std::string_view label) override;
  const ManagedState& state() const override { return registrations_.state; }
  const AppConfig& config() const override { return config_; }
  void exit(int code) override;

  Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) override;
  Result<std::shared_ptr<Menu>> create_menu() override;
  Status create_tray_icon(TrayIconConfig config) override;

  // Runs the setup hook, then the loop until an exit request; returns the
  // requested exit code once the exit event has been delivered and the
  // windows, tray icons and web engine are shut down.
  int run(RunCallback on_run_event);

  // For a display connection that broke: delivers the exit event unless it
  // was delivered already, then ends the process at once, with the requested
  // exit code or a failure status. Nothing of GTK is touched any more. Main
  // thread only.
  [[noreturn]] void end_without_display();

 private:
  static gboolean handle_exit_request(gpointer data);
  void deliver_exit_event(int code);
  void close_everything();

  Registrations registrations_;
  const AppConfig config_;
  RunCallback on_run_event_;
  GMainLoop* loop_;
  WebKitWebContext* web_context_ = nullptr;
  GdkPixbuf* window_icon_ = nullptr;
  std::optional<int> exit_code_;  // main thread only
  bool exit_event_delivered_ = false;  // main thread only
  std::vector<std::unique_ptr<TrayIcon>> trays_;
  std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<WebWindow>, std::less<>> windows_;  // guarded
};

}  // namespace talvane::shell::gtk
