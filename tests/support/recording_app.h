#pragma once

// A window shell that records what the application asks of it, for tests of
// the portable code that cannot use a real window.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace talvane::testing {

// Every call, in the order it arrived, as "eval:<script>", "navigate:<url>",
// "home", "unminimize", "show", "hide", "focus" or "exit:<code>".
class CallLog {
 public:
  void add(std::string call) {
    {
      std::lock_guard guard(mutex_);
      calls_.push_back(std::move(call));
    }
    changed_.notify_all();
  }

  std::vector<std::string> calls() const {
    std::lock_guard guard(mutex_);
    return calls_;
  }

  // Waits until `done` holds for the calls, or `limit` passes; true if it held.
  bool wait_for(const std::function<bool(const std::vector<std::string>&)>& done,
                std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return done(calls_); });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> calls_;
};

class RecordingWindow : public shell::Window {
 public:
  RecordingWindow(std::string label, std::shared_ptr<CallLog> log)
      : label_(std::move(label)), log_(std::move(log)) {}

  const std::string& label() const override { return label_; }
  Status eval(std::string script) override { return record("eval:" + script, "eval"); }
  Status navigate(std::string url) override { return record("navigate:" + url, "navigate"); }
  Status navigate_home() override { return record("home", "home"); }
  Status unminimize() override { return record("unminimize", "unminimize"); }
  Status show() override { return record("show", "show"); }
  Status hide() override { return record("hide", "hide"); }
  Status set_focus() override { return record("focus", "focus"); }

  // Operations named here are recorded but answer with an error.
  std::set<std::string> failing;

 private:
  Status record(std::string call, const std::string& operation) {
    log_->add(std::move(call));
    if (failing.count(operation)) return Error{operation + " failed"};
    return {};
  }

  std::string label_;
  std::shared_ptr<CallLog> log_;
};

class RecordingApp : public shell::App {
 public:
  explicit RecordingApp(shell::ShellConfig app_config = shell::ShellConfig{}) : config_(std::move(app_config)) {}

  std::shared_ptr<shell::Window> get_window(std::string_view label) override {
    std::lock_guard guard(mutex_);
    if (main_window && label == main_window->label()) return main_window;
    return nullptr;
  }
  const shell::ManagedState& state() const override { return managed; }
  const shell::ShellConfig& config() const override { return config_; }
  void exit(int code) override { log->add("exit:" + std::to_string(code)); }

  Result<std::shared_ptr<shell::Window>> create_window(const shell::WindowConfig& window) override {
    created_windows.push_back(window);
    if (fail_window) return Error{"window failed"};
    std::lock_guard guard(mutex_);
    main_window = std::make_shared<RecordingWindow>(window.label, log);
    return std::shared_ptr<shell::Window>(main_window);
  }
  Status create_tray_icon(shell::TrayIconConfig tray) override {
    trays.push_back(tray);
    if (fail_tray) return Error{"tray failed"};
    return {};
  }

  // Removes the main window, as if it had been destroyed.
  void drop_main_window() {
    std::lock_guard guard(mutex_);
    main_window.reset();
  }

  std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
  shell::ManagedState managed;
  std::shared_ptr<RecordingWindow> main_window;
  std::vector<shell::WindowConfig> created_windows;
  std::vector<shell::TrayIconConfig> trays;
  bool fail_window = false;
  bool fail_tray = false;

 private:
  std::mutex mutex_;
  shell::ShellConfig config_;
};

// An app whose main window exists from the start.
inline std::shared_ptr<RecordingApp> app_with_main_window() {
  auto app = std::make_shared<RecordingApp>();
  app->main_window = std::make_shared<RecordingWindow>("main", app->log);
  return app;
}

}  // namespace talvane::testing
