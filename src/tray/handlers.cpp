#include "tray/handlers.h"

#include "config/app_ids.h"
#include "os/desktop.h"
#include "server/address.h"
#include "server/supervision.h"

namespace talvane {
namespace {

void tell(const shell::AppHandle& app, Supervision::Kind kind, std::string address = {}) {
  if (auto* supervision = app->try_state<Supervision>()) supervision->tell(kind, std::move(address));
}

// What the page did reaches the supervision, which decides what follows.
void tell_page_event(const shell::AppHandle& app, const shell::WindowEvent& event) {
  using Kind = shell::WindowEvent::Kind;
  if (event.kind == Kind::load_failed && event.failure == shell::LoadFailure::cannot_connect)
    tell(app, Supervision::Kind::page_unreachable, event.address);
  else if (event.kind == Kind::committed)
    tell(app, Supervision::Kind::page_committed, event.address);
  else if (event.kind == Kind::recovery_spent)
    tell(app, Supervision::Kind::page_spent);
}

}  // namespace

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
  if (window.label() == main_window_label) tell_page_event(app, event);
  if (event.kind != shell::WindowEvent::Kind::close_requested) return;
  if (event.close_request) event.close_request->prevent();
  ignore_failure(window.hide());
}

void show_main_window(const shell::AppHandle& app) {
  auto window = app->get_window(main_window_label);
  if (!window) return;
  ignore_failure(window->unminimize());
  ignore_failure(window->show());
  ignore_failure(window->set_focus());
  tell(app, Supervision::Kind::window_shown);
}

void open_in_browser() {
  ignore_failure(os::open_in_browser(shown_address(server_url())));
}

}  // namespace talvane
