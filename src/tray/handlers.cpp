#include "tray/handlers.h"

#include "config/app_ids.h"
#include "os/desktop.h"
#include "server/address.h"

namespace talvane {

void handle_menu_event(const shell::AppHandle& app, const shell::MenuEvent& event) {
  if (event.id == open_item_id) {
    show_main_window(app);
  } else if (event.id == browser_item_id) {
    open_in_browser();
  } else if (event.id == quit_item_id) {
    app->exit(0);
  }
}

void handle_tray_event(const shell::AppHandle& app, const shell::TrayEvent& event) {
  if (event.kind == shell::TrayEvent::Kind::click && event.button == shell::MouseButton::left &&
      event.state == shell::ButtonState::up)
    show_main_window(app);
}

void handle_window_event(const shell::AppHandle& app, shell::Window& window,
                         const shell::WindowEvent& event) {
  if (event.kind != shell::WindowEvent::Kind::close_requested) return;
  if (event.close_request) event.close_request->prevent();
  if (app->tray_icon_shown())
    ignore_failure(window.hide());
  else
    app->exit(0);
}

void show_main_window(const shell::AppHandle& app) {
  auto window = app->get_window(main_window_label);
  if (!window) return;
  ignore_failure(window->unminimize());
  ignore_failure(window->show());
  ignore_failure(window->set_focus());
}

void open_in_browser() {
  ignore_failure(os::open_in_browser(server_url()));
}

}  // namespace talvane
