#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "shell/crash_recovery.h"
#include "shell/main_queue.h"
#include "shell/page_queue.h"
#include "shell/shell.h"

namespace talvane::shell {

// What every backend's window shares: its label, its PageQueue and the way
// its scripts and navigations travel (the PageQueue, then the MainQueue),
// the handlers of its events, and the check that a main-thread call may
// reach the native window: the calls of Window that touch it are checked
// here once and reach the backend's *_impl only when the window is usable.
// The backend supplies the native window and web view: it hands each ready
// action to its engine (perform), says whether its web view exists, reports
// the engine's load events and, once the native window is destroyed, calls
// window_destroyed, which has it let go of its native handles.
//
// It tells the application what the main frame did: page_committed when a
// load commits (the engine shows the new address), main_frame_failed when a
// load fails for another reason than a newer load taking its place. A
// commit of the page shown that the window did not ask for (a reload) gets
// the scripts evaluated on that page again.
//
// The backend also keeps the window's page alive across a crash of its
// engine's web content process (CrashRecovery, shell/crash_recovery.h):
// - when the window opens on a page without its page queue, it calls
//   opened_on with that address;
// - when the engine reports that the content process ended by a crash or ran
//   out of memory (not when the application itself closed or ended it), it
//   calls web_process_crashed with the address the engine shows now (empty
//   when it cannot say). The base then decides whether to give the page back
//   and, if so, puts it ahead of what waits in the page queue, so that it
//   reaches perform as any navigation and script does;
// - it implements show_impl; the base's show calls it and then renews the
//   allowance of recoveries, since showing is how the user comes back.
class WebWindowBase : public Window, public std::enable_shared_from_this<WebWindowBase> {
 public:
  struct Handlers {
    std::function<void(Window&, const WindowEvent&)> on_event;
    std::function<void(const std::string& label)> on_destroyed;
    // Main thread, once a hide the application asked for has succeeded.
    std::function<void()> on_hidden;
  };

  const std::string& label() const override { return label_; }
  Status eval(std::string script) override;
  Status navigate(std::string url) override;
  Status navigate_home() override;
  // Main thread only; an error off it or once the window is gone.
  Status unminimize() final;
  Status show() final;
  Status hide() final;
  Status set_focus() final;

  // Main thread only.
  virtual void destroy() = 0;

 protected:
  WebWindowBase(std::string label, std::shared_ptr<MainQueue> main_queue, Handlers handlers);

  // Main thread: the engine's load events.
  void page_started() { page_queue_.page_started(); }
  void page_loaded();
  // Main thread: the engine gave up a load because another one began.
  void page_abandoned();
  // Main thread, from perform: the engine refused a navigation, so the page
  // before it stays, and the drain that called perform goes on as before it.
  void navigation_refused() { page_queue_.navigation_refused(); }

  // Main thread: the main frame committed `address`, or a load of it failed.
  void page_committed(std::string address);
  void main_frame_failed(std::string address, LoadFailure failure);

  // Main thread: the window opened on `address` without its page queue.
  void opened_on(std::string address);
  // Main thread: the engine's content process crashed or ran out of memory.
  // True when the page is given back, false when the allowance is spent.
  bool web_process_crashed(const std::string& current_address,
                           CrashRecovery::Clock::time_point now = CrashRecovery::Clock::now());

  // Main thread: the backend makes its engine anew of its own accord; the
  // engine shows `current_address` (empty when it cannot say). The page is
  // given back ahead of what waits, as after a crash, and reaches perform
  // once the new web view exists; no allowance of recoveries is spent.
  void engine_renewed(const std::string& current_address);

  // Main thread. Hands the event to the application's handler, if any.
  void handle_event(const WindowEvent& event);

  bool alive() const { return alive_; }

  // Main thread, when the native window has been destroyed: later calls
  // fail, what waits is dropped, and the application forgets the window.
  void window_destroyed();

 private:
  // Main thread, while the page queue lets actions through.
  virtual void perform(const PageAction& action) = 0;
  virtual bool has_web_view() const = 0;
  // Main thread, once the window is usable: the native calls. show_impl
  // makes the native window visible.
  virtual Status unminimize_impl() = 0;
  virtual Status show_impl() = 0;
  virtual Status hide_impl() = 0;
  virtual Status set_focus_impl() = 0;
  // Main thread, from window_destroyed once the window counts as gone, so
  // that nothing the engine reports while it closes reaches it.
  virtual void forget_native_window() = 0;

  // An error off the main thread or once the window is gone.
  Status check_usable(const char* operation) const;
  Status enqueue(PageAction action);
  void run_ready_actions();
  void give_back(std::vector<PageAction> page);
  void post_drain();

  const std::string label_;
  const std::shared_ptr<MainQueue> main_queue_;
  const Handlers handlers_;
  std::atomic<bool> alive_{true};
  PageQueue page_queue_;
  CrashRecovery recovery_;  // main thread only
  std::string home_;        // set once, by the first opened_on
  std::string own_commit_;  // main thread only: the last navigation handed over
};

}  // namespace talvane::shell
