#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/app_base.h"

namespace talvane::shell::gtk {

class GtkApp final : public AppBase {
 public:
  // GTK must be initialised, on the calling thread, which becomes the main
  // thread. Tray icons are shown by the backends that `make_tray` makes.
  GtkApp(Registrations registrations, ShellConfig config, TrayBackendFactory make_tray);
  ~GtkApp() override;

  // For a display connection that broke: delivers the exit event unless it
  // was delivered already, then ends the process at once, with the requested
  // exit code or a failure status. Nothing of GTK is touched any more. Main
  // thread only.
  [[noreturn]] void end_without_display();

 private:
  GtkApp(Registrations registrations, ShellConfig config, TrayBackendFactory make_tray,
         GSource* wake_source);

  void run_loop() override;
  void quit_loop(int code) override;
  bool in_nested_loop() const override { return g_main_depth() > 1; }
  Result<std::shared_ptr<WebWindowBase>> open_window(const WindowConfig& config,
                                                     WebWindowBase::Handlers handlers) override;
  void close_engine() override;
  void setup_failed(const std::string& report) override;
  void run_after(std::chrono::milliseconds delay, std::function<void()> task) override;

  GMainLoop* loop_;
  GSource* wake_source_;  // dispatches main_queue(); its ready time is the wake-up
  WebKitWebContext* web_context_ = nullptr;
  GdkPixbuf* window_icon_ = nullptr;
};

}  // namespace talvane::shell::gtk
