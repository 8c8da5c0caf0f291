#pragma once

// A backend with no native parts, for the tests of what every backend
// shares: its loop runs the main queue until an exit request ends it, and
// its windows record what their engine is handed.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app_base.h"
#include "shell/web_window_base.h"

namespace talvane::shell::testing {

using Calls = std::vector<std::string>;

// Navigations to addresses that start with this are refused by the engine.
inline constexpr char refused_address[] = "refused:";

inline std::string described(const PageAction& action) {
  return (action.kind == PageAction::Kind::script ? "eval:" : "navigate:") + action.text;
}

class FakeWindow final : public WebWindowBase {
 public:
  static std::shared_ptr<FakeWindow> open(std::string label, std::shared_ptr<MainQueue> queue,
                                          Handlers handlers = {}) {
    return std::shared_ptr<FakeWindow>(
        new FakeWindow(std::move(label), std::move(queue), std::move(handlers)));
  }

  using WebWindowBase::opened_on;
  using WebWindowBase::page_committed;
  using WebWindowBase::page_loaded;
  using WebWindowBase::page_started;
  using WebWindowBase::engine_renewed;
  using WebWindowBase::web_process_crashed;

  void destroy() override { window_destroyed(); }

  Calls performed;
  int shows = 0;

 private:
  FakeWindow(std::string label, std::shared_ptr<MainQueue> queue, Handlers handlers)
      : WebWindowBase(std::move(label), std::move(queue), std::move(handlers)) {}

  void perform(const PageAction& action) override {
    performed.push_back(described(action));
    if (action.kind == PageAction::Kind::navigation && action.text.starts_with(refused_address))
      navigation_refused();
  }
  bool has_web_view() const override { return true; }
  Status unminimize_impl() override { return {}; }
  Status show_impl() override {
    ++shows;
    return {};
  }
  Status hide_impl() override { return {}; }
  Status set_focus_impl() override { return {}; }
  void forget_native_window() override {}
};

// A tray backend that shows nothing; the test tells its sink what a host
// would.
class FakeTray final : public TrayBackend {
 public:
  void open_menu() override {}
};

class FakeApp final : public AppBase {
 public:
  static std::shared_ptr<FakeApp> make(Registrations registrations, ShellConfig config) {
    auto woken = std::make_shared<std::atomic<bool>>(false);
    auto tray_sink = std::make_shared<TraySink*>(nullptr);
    return std::shared_ptr<FakeApp>(
        new FakeApp(std::move(registrations), std::move(config), woken, tray_sink));
  }

  using AppBase::deliver_exit_event;
  using AppBase::tray_absence_limit;

  // What the loop would run now.
  void run_queue() { main_queue()->run_pending(); }

  // The sink of the last tray icon made.
  TraySink* tray_sink() const { return *tray_sink_; }

  // The tasks handed to run_after, with their delays, until run_delayed.
  std::vector<std::chrono::milliseconds> delays;
  void run_delayed() {
    auto tasks = std::move(delayed_);
    delayed_.clear();
    delays.clear();
    for (auto& task : tasks) task();
  }

  // Whether the base finds itself inside a nested loop.
  bool nested = false;

  // Runs while the setup's failure is reported, as a message box stays up.
  std::function<void()> while_reporting;

  // What the base asked of the backend, in order.
  Calls backend_calls;
  std::vector<std::shared_ptr<FakeWindow>> opened;

 private:
  FakeApp(Registrations registrations, ShellConfig config, std::shared_ptr<std::atomic<bool>> woken,
          std::shared_ptr<TraySink*> tray_sink)
      : AppBase(std::move(registrations), std::move(config),
                [tray_sink](const TrayIconConfig&,
                            TraySink& sink) -> Result<std::unique_ptr<TrayBackend>> {
                  *tray_sink = &sink;
                  return std::unique_ptr<TrayBackend>(std::make_unique<FakeTray>());
                },
                std::make_shared<MainQueue>([woken] { *woken = true; })),
        woken_(std::move(woken)),
        tray_sink_(std::move(tray_sink)) {}

  // Ends by itself once nothing wakes it, so that a test without an exit
  // request cannot hang.
  void run_loop() override {
    backend_calls.push_back("loop");
    while (!quit_ && woken_->exchange(false)) main_queue()->run_pending();
  }
  void quit_loop(int code) override {
    quit_ = true;
    backend_calls.push_back("quit:" + std::to_string(code));
  }
  bool in_nested_loop() const override { return nested; }
  Result<std::shared_ptr<WebWindowBase>> open_window(const WindowConfig& config,
                                                     WebWindowBase::Handlers handlers) override {
    opened.push_back(FakeWindow::open(config.label, main_queue(), std::move(handlers)));
    return std::shared_ptr<WebWindowBase>(opened.back());
  }
  void close_engine() override { backend_calls.push_back("close_engine"); }
  void setup_failed(const std::string& report) override {
    backend_calls.push_back("setup_failed: " + report);
    if (while_reporting) while_reporting();
  }
  void run_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    delays.push_back(delay);
    delayed_.push_back(std::move(task));
  }

  const std::shared_ptr<std::atomic<bool>> woken_;
  const std::shared_ptr<TraySink*> tray_sink_;
  std::vector<std::function<void()>> delayed_;
  bool quit_ = false;
};

}  // namespace talvane::shell::testing
