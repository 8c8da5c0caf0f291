#pragma once

#include <functional>
#include <memory>

#include "shell/tray.h"

namespace talvane::shell {

// One tray icon of an application, for every backend: it hands the events
// that its TrayBackend translated to the application's handlers, and opens
// the menu after a click that the configuration says opens it (the release
// of the left or right button, by the two flags).
class TrayIcon final : public TraySink {
 public:
  // Main thread. The error is the backend's. `on_shown_changed` hears every
  // change of shown(), also while the backend is being made.
  static Result<std::unique_ptr<TrayIcon>> create(TrayIconConfig config, std::weak_ptr<App> app,
                                                  const TrayBackendFactory& make_backend,
                                                  std::function<void()> on_shown_changed);

  const std::string& id() const { return config_.id; }

  void tray_event(const TrayEvent& event) override;
  void menu_item_chosen(const std::string& id) override;
  void icon_shown(bool shown) override;

  // What the backend last reported through icon_shown.
  bool shown() const { return shown_; }

 private:
  TrayIconConfig config_;
  std::weak_ptr<App> app_;
  std::function<void()> on_shown_changed_;
  bool shown_ = true;
  std::unique_ptr<TrayBackend> backend_;  // after config_: it reads it until destroyed

  TrayIcon(TrayIconConfig config, std::weak_ptr<App> app, std::function<void()> on_shown_changed);
};

// Whether `event` opens the menu of an icon made with `config`.
bool opens_menu(const TrayIconConfig& config, const TrayEvent& event);

// For a tray backend that cannot show keyboard shortcuts: an error when an
// item of `menu` has one.
Status refuse_accelerators(const TrayMenu& menu);

}  // namespace talvane::shell
