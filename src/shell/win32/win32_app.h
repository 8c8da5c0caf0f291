#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "WebView2.h"
#include "shell/app_base.h"
#include "shell/win32/com.h"
#include "shell/win32/queue_window.h"
#include "shell/win32/tray.h"

namespace talvane::shell::win32 {

class Win32App final : public AppBase {
 public:
  // Main thread, in its single-threaded apartment. The tray's first window
  // is made here, before the web engine is asked for, so that the
  // application can be asked to end while the engine starts.
  static Result<std::shared_ptr<Win32App>> create(Registrations registrations, ShellConfig config);
  ~Win32App() override;

 private:
  Win32App(Registrations registrations, ShellConfig config, std::unique_ptr<QueueWindow> queue);

  Result<ComPtr<ICoreWebView2Environment>> environment();
  std::wstring browser_arguments() const;
  Result<std::shared_ptr<TrayWindow>> window_for_tray_icon();
  Result<std::unique_ptr<TrayWindow>> make_tray_window();

  void run_loop() override;
  void quit_loop(int code) override;
  bool in_nested_loop() const override { return dispatching_other_; }
  Result<std::shared_ptr<WebWindowBase>> open_window(const WindowConfig& config,
                                                     WebWindowBase::Handlers handlers) override;
  void close_engine() override;
  void setup_failed(const std::string& report) override;
  void run_after(std::chrono::milliseconds delay, std::function<void()> task) override;

  std::unique_ptr<QueueWindow> queue_window_;
  // Kept until the process ends: a request to end must find the application
  // by it even when no icon is left, as while a failed start is reported.
  std::shared_ptr<TrayWindow> first_tray_window_;  // main thread only
  bool first_tray_window_taken_ = false;           // main thread only
  ComPtr<ICoreWebView2Environment> environment_;  // main thread only
  // What the engine's loader answered when it found no runtime.
  std::optional<std::string> missing_runtime_;  // main thread only
  // run_loop dispatches a message of another window than the queue's: the
  // queue's own wake-up arriving meanwhile came through a loop nested in
  // that message's handling (a menu's, a message box's, the engine's).
  bool dispatching_other_ = false;  // main thread only
};

}  // namespace talvane::shell::win32
