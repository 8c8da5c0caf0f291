#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "shell/content_server.h"
#include "shell/shell.h"
#include "shell/tray_icon.h"
#include "shell/win32/com.h"
#include "shell/win32/queue_window.h"
#include "shell/win32/web_window.h"

namespace talvane::shell::win32 {

class Win32App final : public App, public std::enable_shared_from_this<Win32App> {
 public:
  Win32App(Registrations registrations, AppConfig config, std::unique_ptr<QueueWindow> queue,
           TrayBackendFactory make_tray);
  ~Win32App() override;
  Win32App(const Win32App&) = delete;
  Win32App& operator=(const Win32App&) = delete;

  std::shared_ptr<Window> get_window(std::string_view label) override;
  const ManagedState& state() const override { return registrations_.state; }
  const AppConfig& config() const override { return config_; }
  void exit(int code) override;

  Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) override;
  Status create_tray_icon(TrayIconConfig config) override;
  bool tray_icon_shown() const override;

  // Runs the setup hook, then the message loop until an exit request;
  // returns the requested code once the exit event has been delivered and
  // the tray icons and windows are gone.
  int run(RunCallback on_run_event);

 private:
  Result<ICoreWebView2Environment*> environment();
  void end_loop(int code);
  void close_everything();

  Registrations registrations_;
  const AppConfig config_;
  const TrayBackendFactory make_tray_;
  const ContentServer content_;
  std::unique_ptr<QueueWindow> queue_window_;
  std::shared_ptr<MainQueue> main_queue_;
  RunCallback on_run_event_;
  ComPtr<ICoreWebView2Environment> environment_;  // main thread only
  std::optional<int> exit_code_;                  // main thread only
  std::vector<std::unique_ptr<TrayIcon>> trays_;  // main thread only
  std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<WebWindow>, std::less<>> windows_;  // guarded
};

}  // namespace talvane::shell::win32
