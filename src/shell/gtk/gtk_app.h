#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "shell/content_server.h"
#include "shell/gtk/web_window.h"
#include "shell/main_queue.h"
#include "shell/shell.h"
#include "shell/tray_icon.h"

namespace talvane::shell::gtk {

class GtkApp final : public App, public std::enable_shared_from_this<GtkApp> {
 public:
  // GTK must be initialised, on the calling thread, which becomes the main
  // thread. Tray icons are shown by the backends that `make_tray` makes.
  GtkApp(Registrations registrations, AppConfig config, TrayBackendFactory make_tray);
  ~GtkApp() override;
  GtkApp(const GtkApp&) = delete;
  GtkApp& operator=(const GtkApp&) = delete;

  std::shared_ptr<Window> get_window(std::string_view label) override;
  const ManagedState& state() const override { return registrations_.state; }
  const AppConfig& config() const override { return config_; }
  void exit(int code) override;

  Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) override;
  Status create_tray_icon(TrayIconConfig config) override;
  bool tray_icon_shown() const override;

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
  void end_loop(int code);
  void deliver_exit_event(int code);
  void close_everything();

  Registrations registrations_;
  const AppConfig config_;
  const TrayBackendFactory make_tray_;
  const ContentServer content_;
  RunCallback on_run_event_;
  GMainLoop* loop_;
  GSource* wake_source_;  // dispatches main_queue_; its ready time is the wake-up
  std::shared_ptr<MainQueue> main_queue_;
  WebKitWebContext* web_context_ = nullptr;
  GdkPixbuf* window_icon_ = nullptr;
  std::optional<int> exit_code_;  // main thread only
  bool exit_event_delivered_ = false;  // main thread only
  std::vector<std::unique_ptr<TrayIcon>> trays_;
  std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<WebWindow>, std::less<>> windows_;  // guarded
};

}  // namespace talvane::shell::gtk
