#include "shell/tray_choice.h"

namespace talvane::shell {

TrayChoice::TrayChoice(std::function<void(bool visible)> show_fallback,
                       std::function<void(bool shown)> on_icon_shown)
    : show_fallback_(std::move(show_fallback)), on_icon_shown_(std::move(on_icon_shown)) {
  update();
}

void TrayChoice::preferred_shown(bool shown) {
  preferred_ = shown;
  update();
}

void TrayChoice::fallback_shown(bool shown) {
  fallback_embedded_ = shown;
  update();
}

bool TrayChoice::icon_shown() const {
  return icon_shown_;
}

void TrayChoice::update() {
  const bool fallback_wanted = !preferred_;
  if (fallback_wanted != fallback_visible_) {
    fallback_visible_ = fallback_wanted;
    // A hidden icon leaves its tray; shown again, it counts once it is
    // embedded again.
    fallback_embedded_ = false;
    if (show_fallback_) show_fallback_(fallback_visible_);
  }
  const bool shown = preferred_ || (fallback_visible_ && fallback_embedded_);
  if (shown != icon_shown_) {
    icon_shown_ = shown;
    if (on_icon_shown_) on_icon_shown_(shown);
  }
}

}  // namespace talvane::shell
