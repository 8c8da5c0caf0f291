#pragma once

// The tray seam: the tray icon and its menu as plain data, the events the
// application's handlers read, and the interface that one tray backend
// (GtkStatusIcon, StatusNotifierItem, Shell_NotifyIconW) implements.
//
// What a tray backend does: it shows the icon, tooltip and menu of a
// TrayIconConfig from its creation (on the main thread) until it is
// destroyed, and translates its native events, on the main thread, into
// TraySink calls: pointer input into TrayEvents (a left button released
// over the icon is a click with the left button up, whatever the native
// form; a pair of native messages for one action is delivered once), a
// chosen menu item into its id. Which event opens the menu and which shows
// the window is decided above the backend (TrayIcon, the application's
// handlers), never in it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/image.h"
#include "common/result.h"

namespace talvane::shell {

struct Position {
  double x = 0;
  double y = 0;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct Rect {
  Position origin;
  LogicalSize size;
};

enum class MouseButton { left, right, middle };
enum class ButtonState { down, up };

// Pointer input on the icon. A backend fills what its system tells it: the
// position and the icon's rectangle stay zero where it cannot know them.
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

struct MenuItem {
  std::string id;
  std::string text;  // shown as it stands: no mnemonics, no markup
  bool enabled = true;
  std::optional<std::string> accelerator;  // a backend that cannot show one refuses the menu
};

// The items in the order shown, without separators or submenus.
using TrayMenu = std::vector<MenuItem>;

class App;
using AppHandle = std::shared_ptr<App>;

using MenuEventHandler = std::function<void(const AppHandle&, const MenuEvent&)>;
using TrayEventHandler = std::function<void(const AppHandle&, const TrayEvent&)>;

struct TrayIconConfig {
  std::string id;
  std::string tooltip;
  TrayMenu menu;
  bool menu_on_left_click = true;
  bool menu_on_right_click = true;
  std::optional<Image> icon;  // RGBA; shown without an image when it cannot be converted
  MenuEventHandler on_menu_event;
  TrayEventHandler on_tray_event;
};

// Where a backend delivers what it translated; main thread only.
class TraySink {
 public:
  virtual ~TraySink() = default;
  virtual void tray_event(const TrayEvent& event) = 0;
  virtual void menu_item_chosen(const std::string& id) = 0;
  // Whether a host shows the icon now. A backend that can tell (the XEmbed
  // icon docked or not, an item taken by a host or not) reports it as soon
  // as it knows and at every change (Shell_NotifyIconW's icon added or
  // not); one that never reports is taken to be shown.
  virtual void icon_shown(bool shown) = 0;
};

class TrayBackend {
 public:
  // Removes the icon; no TraySink call comes afterwards.
  virtual ~TrayBackend() = default;

  // Main thread, only from within a TraySink::tray_event call: opens the
  // menu at the pointer for the event being delivered. A backend whose host
  // draws the menu itself (StatusNotifierItem) does nothing here.
  virtual void open_menu() = 0;
};

// Makes the platform's tray backend for `config`, which delivers to `sink`;
// both outlive it. Main thread only. An error means no icon is shown.
using TrayBackendFactory = std::function<Result<std::unique_ptr<TrayBackend>>(
    const TrayIconConfig& config, TraySink& sink)>;

}  // namespace talvane::shell
