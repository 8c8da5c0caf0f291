#pragma once

// The window shell: a window with a web view, menus, a tray icon and the event
// loop, as the application sees them. The application configures it and
// reacts to its events; each platform provides one backend (shell/gtk/ on
// Linux), chosen by CMake.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/image.h"
#include "common/result.h"
#include "config/app_config.h"
#include "shell/managed_state.h"

namespace talvane::shell {

struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct Position {
  double x = 0;
  double y = 0;
};

struct Rect {
  Position origin;
  LogicalSize size;
};

enum class MouseButton { left, right, middle };
enum class ButtonState { down, up };

struct TrayEvent {
  enum class Kind { click, double_click, pointer_enter, pointer_move, pointer_leave };
  Kind kind = Kind::click;
  MouseButton button = MouseButton::left;
  ButtonState state = ButtonState::down;
  std::string tray_id;
  Position position;
  Rect icon_rect;
};

struct MenuEvent {
  std::string id;
};

// Carried by a close request: a handler that calls prevent() keeps the window.
class CloseRequest {
 public:
  void prevent() { prevented_ = true; }
  bool prevented() const { return prevented_; }

 private:
  bool prevented_ = false;
};

class Window;

struct WindowEvent {
  enum class Kind { close_requested, other };
  Kind kind = Kind::other;
  CloseRequest* close_request = nullptr;  // set for close_requested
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
  // through one queue, and only once the page that is loading is ready.
  virtual Status eval(std::string script) = 0;
  virtual Status navigate(std::string url) = 0;

  // Main thread only.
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

struct MenuItemConfig {
  std::string id;
  std::string text;
  bool enabled = true;
  std::optional<std::string> accelerator;
};

class Menu {
 public:
  virtual ~Menu() = default;
  virtual Status append(const MenuItemConfig& item) = 0;
};

class App;
using AppHandle = std::shared_ptr<App>;

using MenuEventHandler = std::function<void(const AppHandle&, const MenuEvent&)>;
using TrayEventHandler = std::function<void(const AppHandle&, const TrayEvent&)>;

struct TrayIconConfig {
  std::string id;
  std::string tooltip;
  std::shared_ptr<Menu> menu;
  bool menu_on_left_click = true;
  bool menu_on_right_click = true;
  std::optional<Image> icon;
  MenuEventHandler on_menu_event;
  TrayEventHandler on_tray_event;
};

// The running application. A handle (AppHandle) is cloned by copying and may
// be used from any thread for window lookup, managed state, the
// configuration and the exit request; window, menu and tray creation happen
// on the main thread.
class App {
 public:
  virtual ~App() = default;

  virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;
  virtual const ManagedState& state() const = 0;
  virtual const AppConfig& config() const = 0;

  // Ends the run loop; the exit event then reaches the run callback and the
  // process ends with `code`.
  virtual void exit(int code) = 0;

  virtual Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) = 0;
  virtual Result<std::shared_ptr<Menu>> create_menu() = 0;
  virtual Status create_tray_icon(TrayIconConfig config) = 0;

  template <class T>
  T* try_state() const {
    return state().get<T>();
  }
};

using SetupHook = std::function<Status(const AppHandle&)>;
using WindowEventHandler = std::function<void(Window&, const WindowEvent&)>;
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
  Result<std::unique_ptr<Shell>> build(AppConfig config);

 private:
  Registrations registrations_;
};

// Implemented by the platform backend; Builder::build hands over to it.
Result<std::unique_ptr<Shell>> build_shell(Registrations registrations, AppConfig config);

inline Result<std::unique_ptr<Shell>> Builder::build(AppConfig config) {
  return build_shell(std::move(registrations_), std::move(config));
}

}  // namespace talvane::shell
