#pragma once

// A backend with no native parts, for the tests of what every backend
// shares: its loop runs the main queue until an exit request ends it, and
// its windows record what their engine is handed.

#include <atomic>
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

  using WebWindowBase::page_loaded;
  using WebWindowBase::page_started;

  Status unminimize() override { return check_usable("unminimize"); }
  Status hide() override { return check_usable("hide"); }
  Status set_focus() override { return check_usable("set_focus"); }
  void destroy() override { window_destroyed(); }

  Calls performed;

 private:
  FakeWindow(std::string label, std::shared_ptr<MainQueue> queue, Handlers handlers)
      : WebWindowBase(std::move(label), std::move(queue), std::move(handlers)) {}

  void perform(const PageAction& action) override {
    performed.push_back(described(action));
    if (action.kind == PageAction::Kind::navigation && action.text.starts_with(refused_address))
      navigation_refused();
  }
  bool has_web_view() const override { return true; }
  Status show_native() override { return check_usable("show"); }
  void forget_native_window() override {}
};

class FakeApp final : public AppBase {
 public:
  static std::shared_ptr<FakeApp> make(Registrations registrations, AppConfig config) {
    auto woken = std::make_shared<std::atomic<bool>>(false);
    return std::shared_ptr<FakeApp>(new FakeApp(std::move(registrations), std::move(config), woken));
  }

  using AppBase::deliver_exit_event;

  // What the loop would run now.
  void run_queue() { main_queue()->run_pending(); }

  // What the base asked of the backend, in order.
  Calls backend_calls;
  std::vector<std::shared_ptr<FakeWindow>> opened;

 private:
  FakeApp(Registrations registrations, AppConfig config, std::shared_ptr<std::atomic<bool>> woken)
      : AppBase(std::move(registrations), std::move(config), {},
                std::make_shared<MainQueue>([woken] { *woken = true; })),
        woken_(std::move(woken)) {}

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
  Result<std::shared_ptr<WebWindowBase>> open_window(const WindowConfig& config,
                                                     WebWindowBase::Handlers handlers) override {
    opened.push_back(FakeWindow::open(config.label, main_queue(), std::move(handlers)));
    return std::shared_ptr<WebWindowBase>(opened.back());
  }
  void close_engine() override { backend_calls.push_back("close_engine"); }
  void setup_failed() override { backend_calls.push_back("setup_failed"); }

  const std::shared_ptr<std::atomic<bool>> woken_;
  bool quit_ = false;
};

}  // namespace talvane::shell::testing
