/*
 * Shows one tray icon through either of two backends, switching as the preferred one gains or
 * loses its host. What a backend reports about being shown passes through its PartSink into
 * TrayChoice, whose update() makes or destroys the fallback and tells the outer sink when the
 * combined state changes. Pointer events and menu choices bypass the choice and go straight to
 * that sink.
 */
#include "shell/tray_choice.h"

#include <memory>
#include <optional>
#include <utility>

namespace talvane::shell {

TrayChoice::TrayChoice(std::function<void(bool visible)> show_fallback,
                       std::function<void(bool shown)> on_icon_shown)
    : show_fallback_(std::move(show_fallback)), on_icon_shown_(std::move(on_icon_shown)) {
  update();
}

void TrayChoice::preferred_shown(bool shown) {
  preferred_answered_ = true;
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

// A callback may report back and re-enter this method, so the flags are set before it runs: the
// nested call finds no fallback change left to make, and shown is worked out afterwards from the
// latest flags. When the preferred tray takes over from an embedded fallback, shown stays true
// throughout and on_icon_shown_ is not called.
void TrayChoice::update() {
  const bool fallback_wanted = preferred_answered_ && !preferred_;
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

namespace {

class ChosenTray final : public TrayBackend {
 public:
  ChosenTray(const TrayIconConfig& config, TraySink& sink, TrayBackendFactory make_fallback)
      : config_(config), sink_(sink), make_fallback_(std::move(make_fallback)) {}
  // The choice goes first, so that what a part reports while it is
  // destroyed changes nothing.
  ~ChosenTray() override { choice_.reset(); }
  ChosenTray(const ChosenTray&) = delete;
  ChosenTray& operator=(const ChosenTray&) = delete;

  // Made in two steps, because each part may report to its sink while it
  // is being made.
  Status start(const TrayBackendFactory& make_preferred) {
    choice_.emplace([this](bool visible) { show_fallback(visible); },
                    [this](bool shown) { sink_.icon_shown(shown); });
    // The choice starts at false and calls back only on changes, while a sink that hears nothing
    // takes the icon as shown, so the initial false is sent here.
    sink_.icon_shown(choice_->icon_shown());
    auto preferred = make_preferred(config_, preferred_sink_);
    if (preferred)
      preferred_ = std::move(*preferred);
    else
      choice_->preferred_shown(false);
    // By now a failed preferred tray has made the choice try the fallback, so fallback_error_ is
    // set when both are missing.
    if (!preferred_ && !fallback_)
      return Error{"no tray could be made: " + preferred.error().message + "; " +
                   fallback_error_};
    return {};
  }

  void open_menu() override {
    if (delivering_) delivering_->open_menu();
  }

 private:
  // What one part tells: its events go on, its shown state to the choice.
  class PartSink final : public TraySink {
   public:
    PartSink(ChosenTray& tray, bool preferred) : tray_(tray), preferred_(preferred) {}
    void tray_event(const TrayEvent& event) override {
      // Null while the part's factory is still running; open_menu then does nothing. The previous
      // value is restored so that a nested delivery leaves the outer one its target.
      TrayBackend* part = preferred_ ? tray_.preferred_.get() : tray_.fallback_.get();
      TrayBackend* outer = std::exchange(tray_.delivering_, part);
      tray_.sink_.tray_event(event);
      tray_.delivering_ = outer;
    }
    void menu_item_chosen(const std::string& id) override { tray_.sink_.menu_item_chosen(id); }
    void icon_shown(bool shown) override {
      if (!tray_.choice_) return;
      if (preferred_)
        tray_.choice_->preferred_shown(shown);
      else
        tray_.choice_->fallback_shown(shown);
    }

   private:
    ChosenTray& tray_;
    const bool preferred_;
  };

  void show_fallback(bool visible) {
    if (!visible) {
      fallback_.reset();
      return;
    }
    // After a failure the choice still counts the fallback as visible, so the next attempt comes
    // only once the preferred tray was shown and lost again.
    auto fallback = make_fallback_(config_, fallback_sink_);
    if (fallback)
      fallback_ = std::move(*fallback);
    else
      fallback_error_ = fallback.error().message;
  }

  const TrayIconConfig& config_;
  TraySink& sink_;
  const TrayBackendFactory make_fallback_;
  // Declared before the parts, so that the sinks outlive the backends reporting to them.
  PartSink preferred_sink_{*this, true};
  PartSink fallback_sink_{*this, false};
  std::string fallback_error_;
  TrayBackend* delivering_ = nullptr;
  std::optional<TrayChoice> choice_;
  std::unique_ptr<TrayBackend> fallback_;
  std::unique_ptr<TrayBackend> preferred_;
};

}  // namespace

TrayBackendFactory prefer_tray(TrayBackendFactory preferred, TrayBackendFactory fallback) {
  return [preferred = std::move(preferred), fallback = std::move(fallback)](
             const TrayIconConfig& config, TraySink& sink) -> Result<std::unique_ptr<TrayBackend>> {
    auto tray = std::make_unique<ChosenTray>(config, sink, fallback);
    if (auto started = tray->start(preferred); !started) return started.error();
    return std::unique_ptr<TrayBackend>(std::move(tray));
  };
}

}  // namespace talvane::shell
