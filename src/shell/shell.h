#pragma once

// The window seam: the application, its windows with their web views and
// the event loop, as the application sees them; the tray icon's side is
// shell/tray.h. The application configures the shell and reacts to its
// events; each platform puts one together, chosen by CMake: shell/linux/
// (GTK windows with the StatusNotifierItem or GtkStatusIcon tray) on Linux,
// shell/windows/ (Win32 windows with the notification-area icon) on Windows.
//
// What a backend must do, besides what each call below says: run every
// callback of the application on its main thread, one at a time; reach that
// thread from others only through its MainQueue (shell/main_queue.h); carry
// out scripts and navigations through a PageQueue (shell/page_queue.h) per
// window; serve the embedded content through a ContentServer
// (shell/content_server.h); and show tray icons through the TrayIcon of
// shell/tray_icon.h over its tray backend. AppBase and AppShell
// (shell/app_base.h) and WebWindowBase (shell/web_window_base.h) do all of
// this that is the same on every platform, around the native pieces a
// backend supplies.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "shell/shell_config.h"
#include "shell/managed_state.h"
#include "shell/tray.h"

namespace talvane::shell {

// Carried by a close request: a handler that calls prevent() keeps the window.
class CloseRequest {
 public:
  void prevent() { prevented_ = true; }
  bool prevented() const { return prevented_; }

 private:
  bool prevented_ = false;
};

class Window;

// What the page in a window did, as far as the application needs it: a
// main-frame load that failed and why, a main frame that committed its new
// address, and a content process that crashed once too often, which the
// window no longer recovers from by itself.
enum class LoadFailure { cannot_connect, other };

struct WindowEvent {
  enum class Kind { close_requested, load_failed, committed, recovery_spent, other };
  Kind kind = Kind::other;
  CloseRequest* close_request = nullptr;  // set for close_requested
  std::string address = {};  // the main frame's, for load_failed and committed
  LoadFailure failure = LoadFailure::other;  // for load_failed
};

enum class RunEventKind { ready, exit_requested, exit, other };

struct RunEvent {
  RunEventKind kind = RunEventKind::other;
  int exit_code = 0;  // for exit_requested and exit
};

// A window and its web view. Windows are looked up by label and may be gone;
// a Window whose native window was destroyed answers every call with an error.
class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  // Safe from any thread. Scripts and navigations are carried out on the
  // main loop in the order in which they were handed over, from all threads
  // through one queue, and only once the page that is loading is ready
  // (a PageQueue). An error only when the window is gone.
  virtual Status eval(std::string script) = 0;
  virtual Status navigate(std::string url) = 0;
  // Navigates back to the embedded page the window opened on, in the same
  // order as the two above.
  virtual Status navigate_home() = 0;

  // Main thread only; an error off it or when the window is gone.
  virtual Status unminimize() = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status set_focus() = 0;
};

struct WindowConfig {
  std::string label;
  std::string app_page;  // a key of the embedded content, e.g. "index.html"
  std::string title;
  LogicalSize inner_size;
  LogicalSize min_inner_size;
};

// The running application. A handle (AppHandle) is cloned by copying and may
// be used from any thread for window lookup, managed state, the
// configuration and the exit request; window and tray creation happen on
// the main thread.
class App {
 public:
  virtual ~App() = default;

  virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;
  virtual const ManagedState& state() const = 0;
  virtual const ShellConfig& config() const = 0;

  // Any thread. Ends the run loop through the MainQueue, so that a request
  // made before the loop runs (in the setup hook) is kept; the exit event
  // then reaches the run callback and the process ends with `code`. Only the
  // first request counts.
  virtual void exit(int code) = 0;

  // Main thread only. The window is shown at once and opens on the
  // embedded page `config.app_page`; an error for a label in use or a page
  // that is not embedded.
  virtual Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) = 0;
  // Main thread only. The icon shows `config.menu` and hands its events to
  // the config's handlers until the application ends; an error for an id in
  // use, or the tray backend's.
  virtual Status create_tray_icon(TrayIconConfig config) = 0;

  template <class T>
  T* try_state() const {
    return state().get<T>();
  }
};

using SetupHook = std::function<Status(const AppHandle&)>;
using WindowEventHandler = std::function<void(const AppHandle&, Window&, const WindowEvent&)>;
using RunCallback = std::function<void(const AppHandle&, const RunEvent&)>;

// What assembly registers before the shell is built.
struct Registrations {
  ManagedState state;
  SetupHook setup;
  WindowEventHandler on_window_event;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Runs the loop on the calling (main) thread. The setup hook runs once when
  // the loop starts, before the ready event; a failing hook is fatal. After an
  // exit request the exit event reaches `on_run_event`, then the process ends
  // with the requested code. Never returns.
  [[noreturn]] virtual void run(RunCallback on_run_event) = 0;
};

class Builder {
 public:
  template <class T, class... Args>
  Builder& manage(Args&&... args) {
    registrations_.state.emplace<T>(std::forward<Args>(args)...);
    return *this;
  }
  Builder& setup(SetupHook hook) {
    registrations_.setup = std::move(hook);
    return *this;
  }
  Builder& on_window_event(WindowEventHandler handler) {
    registrations_.on_window_event = std::move(handler);
    return *this;
  }

  // Builds the platform's shell, handing the registrations over to it; the
  // error's message is printable.
  Result<std::unique_ptr<Shell>> build(ShellConfig config);

 private:
  Registrations registrations_;
};

// Implemented by the platform's assembly; Builder::build hands over to it.
Result<std::unique_ptr<Shell>> build_shell(Registrations registrations, ShellConfig config);

// Implemented by the platform's assembly. Sets what the web engine reads from
// the environment when it starts, for this process and the engine alone;
// the programs the application starts do not inherit it. Call it first,
// before any thread runs.
void prepare_engine_environment();

inline Result<std::unique_ptr<Shell>> Builder::build(ShellConfig config) {
  return build_shell(std::move(registrations_), std::move(config));
}

}  // namespace talvane::shell
