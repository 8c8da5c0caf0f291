#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/content_server.h"
#include "shell/main_queue.h"
#include "shell/shell.h"
#include "shell/tray_icon.h"
#include "shell/web_window_base.h"

namespace talvane::shell {

// What every backend's application shares: the registrations and the
// configuration, the main queue, the windows by label, the tray icons, and
// the run sequence (setup hook, ready event, loop, exit event) with its exit
// request that counts once. The backend supplies the native pieces: it runs
// and quits its loop, opens a window, and lets go of its web engine.
class AppBase : public App, public std::enable_shared_from_this<AppBase> {
 public:
  AppBase(const AppBase&) = delete;
  AppBase& operator=(const AppBase&) = delete;

  std::shared_ptr<Window> get_window(std::string_view label) override;
  const ManagedState& state() const override { return registrations_.state; }
  const ShellConfig& config() const override { return config_; }
  // Once the setup hook has failed for good, a request ends the process at
  // once with EXIT_FAILURE: nothing is left to stop, the loop it would go to
  // never runs, and the failure's report may stay on screen until the
  // session ends.
  void exit(int code) override;

  Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) override;
  Status create_tray_icon(TrayIconConfig config) override;

  // Runs the setup hook, then the loop until an exit request; returns the
  // requested exit code once the exit event has been delivered and the
  // windows, tray icons and web engine are shut down.
  int run(RunCallback on_run_event);

 protected:
  // Made on the main thread; `main_queue` wakes the backend's loop.
  AppBase(Registrations registrations, ShellConfig config, TrayBackendFactory make_tray,
          std::shared_ptr<MainQueue> main_queue);

  const std::shared_ptr<MainQueue>& main_queue() const { return main_queue_; }
  const ContentServer& content() const { return content_; }
  std::optional<int> exit_code() const { return exit_code_; }

  // Main thread. Delivers the exit event unless it was delivered already.
  void deliver_exit_event(int code);

  // Main thread, once the loop has ended or a wait of the setup hook or of
  // a nested loop gave way to an exit request: delivers the exit event,
  // shuts everything down and returns the exit code to end the process with.
  int finish_exit();

  // Main thread: the tray icons and windows go, then the web engine.
  void close_everything();

  // How long no tray may show an icon before hidden windows are shown
  // again: a panel that restarts is usually back sooner.
  static constexpr std::chrono::milliseconds tray_absence_limit{5000};

 private:
  // Main thread. Runs the loop until quit_loop; quit_loop is called from
  // within it.
  virtual void run_loop() = 0;
  virtual void quit_loop(int code) = 0;
  // Main thread: whether what runs now was dispatched by a loop nested in
  // run_loop's (a modal dialog's, the engine's), which may never give way.
  virtual bool in_nested_loop() const = 0;
  // Main thread. The label is free and the page embedded.
  virtual Result<std::shared_ptr<WebWindowBase>> open_window(const WindowConfig& config,
                                                             WebWindowBase::Handlers handlers) = 0;
  // Main thread, once every window is destroyed.
  virtual void close_engine() = 0;
  // Main thread, after the setup hook failed and everything was closed, just
  // before the process ends: tells the user `report` (os::report_fatal_error).
  virtual void setup_failed(const std::string& report) = 0;
  // Main thread. Runs `task` on the main thread once `delay` has passed,
  // unless the loop has ended by then.
  virtual void run_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;

  void end_loop(int code);
  // Main thread, when the setup hook has failed: the code of an exit asked
  // for meanwhile, whose course the failure then takes; or nothing, and
  // every later request ends the process at once.
  std::optional<int> settle_setup_failure();
  int report_setup_failure(const Error& error);
  // Main thread. With no tray showing an icon, nothing could bring a hidden
  // window back: a window hidden then ends the application, and a tray
  // absence that lasts tray_absence_limit shows every window.
  void window_hidden();
  void tray_shown_changed();
  bool tray_icon_shown() const;
  void show_every_window();

  Registrations registrations_;
  const ShellConfig config_;
  const TrayBackendFactory make_tray_;
  const ContentServer content_;
  const std::shared_ptr<MainQueue> main_queue_;
  RunCallback on_run_event_;
  std::optional<int> exit_code_;                  // main thread only
  std::mutex exit_mutex_;
  std::optional<int> asked_exit_code_;  // guarded: the first code handed to exit
  bool setup_failed_ = false;           // guarded
  bool exit_event_delivered_ = false;             // main thread only
  unsigned tray_changes_ = 0;                     // main thread only
  std::vector<std::unique_ptr<TrayIcon>> trays_;  // main thread only
  std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<WebWindowBase>, std::less<>> windows_;  // guarded
};

// The shell of every backend: runs its application, then ends the process
// with the exit code (os::end_process).
class AppShell final : public Shell {
 public:
  explicit AppShell(std::shared_ptr<AppBase> app) : app_(std::move(app)) {}

  [[noreturn]] void run(RunCallback on_run_event) override;

 private:
  std::shared_ptr<AppBase> app_;
};

}  // namespace talvane::shell
