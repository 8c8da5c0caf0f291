#include "tray/setup.h"

#include <memory>
#include <system_error>
#include <thread>

#include "config/app_ids.h"
#include "os/termination.h"
#include "server/startup.h"
#include "tray/handlers.h"

namespace talvane {
namespace {

shell::WindowConfig main_window_config(const shell::ShellConfig& config) {
  return shell::WindowConfig{
      .label = main_window_label,
      .app_page = "index.html",
      .title = config.product_name,
      .inner_size = {1320, 860},
      .min_inner_size = {760, 520},
  };
}

shell::TrayMenu tray_menu() {
  return {
      {.id = open_item_id, .text = "Open Vorn", .enabled = true, .accelerator = std::nullopt},
      {.id = browser_item_id, .text = "Open in the browser", .enabled = true, .accelerator = std::nullopt},
      {.id = quit_item_id, .text = "Quit", .enabled = true, .accelerator = std::nullopt},
  };
}

// A signal, a console event or the end of the session would otherwise end
// the process on the spot and leave the started Vorn Main running: each asks
// for the exit that Quit asks for, so the exit event stops the tree first. In
// place before the start-up thread can start a child.
void exit_on_termination_requests(const shell::AppHandle& app) {
  os::forward_termination_requests([weak = std::weak_ptr<shell::App>(app)](int code) {
    if (auto running = weak.lock()) running->exit(code);
  });
}

}  // namespace

Status create_tray(const shell::AppHandle& app) {
  return app->create_tray_icon(shell::TrayIconConfig{
      .id = "vorn",
      .tooltip = app->config().product_name,
      .menu = tray_menu(),
      .menu_on_left_click = false,
      .menu_on_right_click = true,
      .icon = app->config().default_window_icon,
      .on_menu_event = handle_menu_event,
      .on_tray_event = handle_tray_event,
  });
}

Status setup_application(const shell::AppHandle& app) {
  exit_on_termination_requests(app);
  if (auto window = app->create_window(main_window_config(app->config())); !window)
    return window.error();
  if (auto tray = create_tray(app); !tray) return tray;
  try {
    std::thread([handle = app] { supervise(handle); }).detach();
  } catch (const std::system_error& e) {
    return Error{std::string("could not start the start-up thread: ") + e.what()};
  }
  return {};
}

}  // namespace talvane
