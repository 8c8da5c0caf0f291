#pragma once

#include <functional>

#include "shell/tray.h"

namespace talvane::shell {

// Which of two trays shows the one tray icon. The preferred tray (the
// StatusNotifierItem) shows it whenever a host has taken it; the fallback
// (the XEmbed icon, where the display has one) is visible only while the
// preferred tray is not shown, and not before the preferred tray first
// answered, so that a panel hosting both never flashes the fallback. Each
// tray reports whether its icon is shown; whether any tray shows the icon
// is what the application reads, because with none a hidden window could
// never come back.
class TrayChoice {
 public:
  // `show_fallback` makes the fallback icon visible or hides it.
  // `on_icon_shown` hears every change of icon_shown().
  TrayChoice(std::function<void(bool visible)> show_fallback,
             std::function<void(bool shown)> on_icon_shown);

  void preferred_shown(bool shown);
  void fallback_shown(bool shown);

  bool icon_shown() const;

 private:
  void update();

  std::function<void(bool)> show_fallback_;
  std::function<void(bool)> on_icon_shown_;
  bool preferred_answered_ = false;
  bool preferred_ = false;
  bool fallback_visible_ = false;
  bool fallback_embedded_ = false;
  bool icon_shown_ = false;
};

// One tray backend made of two, chosen at run time by a TrayChoice: the
// fallback exists only while the preferred one is not shown, and is made
// again each time (a hidden XEmbed icon is a destroyed one). Each part's
// events reach `sink`, and `sink` hears whether either shows the icon. The
// choice fails only when neither part can be made; a part that cannot be
// made counts as never shown.
TrayBackendFactory prefer_tray(TrayBackendFactory preferred, TrayBackendFactory fallback);

}  // namespace talvane::shell
