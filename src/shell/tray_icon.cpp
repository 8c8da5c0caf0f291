/*
 * Passes what a tray backend reports to the application's handlers and decides which clicks open
 * the menu. The application is held weakly, so events and menu choices arriving after it is gone
 * are dropped.
 */
#include "shell/tray_icon.h"

#include <utility>

namespace talvane::shell {

TrayIcon::TrayIcon(TrayIconConfig config, std::weak_ptr<App> app,
                   std::function<void()> on_shown_changed)
    : config_(std::move(config)),
      app_(std::move(app)),
      on_shown_changed_(std::move(on_shown_changed)) {}

Result<std::unique_ptr<TrayIcon>> TrayIcon::create(TrayIconConfig config, std::weak_ptr<App> app,
                                                   const TrayBackendFactory& make_backend,
                                                   std::function<void()> on_shown_changed) {
  // The icon is on the heap before its backend is made, because the backend gets references to it
  // and to config_ and may report during its creation.
  std::unique_ptr<TrayIcon> icon(
      new TrayIcon(std::move(config), std::move(app), std::move(on_shown_changed)));
  auto backend = make_backend(icon->config_, *icon);
  if (!backend) return backend.error();
  icon->backend_ = std::move(*backend);
  return icon;
}

void TrayIcon::tray_event(const TrayEvent& event) {
  auto app = app_.lock();
  if (!app) return;
  TrayEvent delivered = event;
  delivered.tray_id = config_.id;
  if (config_.on_tray_event) config_.on_tray_event(app, delivered);
  // Runs after the handler; backend_ is still null for an event delivered during create.
  if (backend_ && opens_menu(config_, delivered)) backend_->open_menu();
}

void TrayIcon::icon_shown(bool shown) {
  // shown_ starts as true, so a first report of true calls nothing.
  if (shown == shown_) return;
  shown_ = shown;
  if (on_shown_changed_) on_shown_changed_();
}

void TrayIcon::menu_item_chosen(const std::string& id) {
  auto app = app_.lock();
  if (app && config_.on_menu_event) config_.on_menu_event(app, MenuEvent{id});
}

// With menu_on_left_click set, a left press gives false and its release true; middle clicks and
// double clicks never open the menu.
bool opens_menu(const TrayIconConfig& config, const TrayEvent& event) {
  if (config.menu.empty() || event.kind != TrayEvent::Kind::click || event.state != ButtonState::up)
    return false;
  return (event.button == MouseButton::left && config.menu_on_left_click) ||
         (event.button == MouseButton::right && config.menu_on_right_click);
}

Status refuse_accelerators(const TrayMenu& menu) {
  // An accelerator that is present but empty is refused too.
  for (const auto& item : menu)
    if (item.accelerator) return Error{"tray menu items cannot have keyboard shortcuts"};
  return {};
}

}  // namespace talvane::shell
