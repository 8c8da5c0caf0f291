#include "shell/gtk/tray.h"

#include <optional>

#include "shell/gtk/pixbuf.h"

// GtkStatusIcon is deprecated in GTK 3 but it is the only tray API that
// talks XEmbed, which is what X11 tray hosts such as trayer speak.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace talvane::shell::gtk {
namespace {

std::optional<MouseButton> mouse_button(guint button) {
  switch (button) {
    case 1: return MouseButton::left;
    case 2: return MouseButton::middle;
    case 3: return MouseButton::right;
    default: return std::nullopt;
  }
}

}  // namespace

TrayMenu::TrayMenu() : menu_(gtk_menu_new()) {
  g_object_ref_sink(menu_);
}

TrayMenu::~TrayMenu() {
  gtk_widget_destroy(menu_);
  g_object_unref(menu_);
}

Status TrayMenu::append(const MenuItemConfig& config) {
  if (config.accelerator) return Error{"tray menu items cannot have keyboard shortcuts"};
  // With a plain label an underscore in the text stays an underscore.
  GtkWidget* widget = gtk_menu_item_new_with_label(config.text.c_str());
  gtk_widget_set_sensitive(widget, config.enabled);
  auto& item = items_.emplace_back(std::make_unique<Item>(Item{this, config.id}));
  g_signal_connect(widget, "activate", G_CALLBACK(on_activate), item.get());
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
  gtk_widget_show(widget);
  return {};
}

void TrayMenu::on_activate(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<Item*>(data);
  if (item->menu->on_choice_) item->menu->on_choice_(item->id);
}

TrayIcon::TrayIcon(TrayIconConfig config, std::shared_ptr<TrayMenu> menu, std::weak_ptr<App> app)
    : config_(std::move(config)), menu_(std::move(menu)), app_(std::move(app)),
      icon_(gtk_status_icon_new()) {
  gtk_status_icon_set_name(icon_, config_.id.c_str());
  // The tray window is named after the title, which is how a user's tools
  // (and the window tests) find the icon.
  gtk_status_icon_set_title(icon_, config_.tooltip.c_str());
  gtk_status_icon_set_tooltip_text(icon_, config_.tooltip.c_str());
  if (config_.icon) {
    if (GdkPixbuf* pixbuf = pixbuf_from_image(*config_.icon)) {
      gtk_status_icon_set_from_pixbuf(icon_, pixbuf);
      g_object_unref(pixbuf);
    }
  }
  if (menu_) {
    menu_->on_choice([app = app_, handler = config_.on_menu_event](const std::string& id) {
      auto handle = app.lock();
      if (handle && handler) handler(handle, MenuEvent{id});
    });
  }
  g_signal_connect(icon_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(icon_, "button-release-event", G_CALLBACK(on_button_release), this);
  gtk_status_icon_set_visible(icon_, TRUE);
}

TrayIcon::~TrayIcon() {
  g_signal_handlers_disconnect_by_data(icon_, this);
  gtk_status_icon_set_visible(icon_, FALSE);
  g_object_unref(icon_);
}

bool TrayIcon::opens_menu(guint button) const {
  if (!menu_) return false;
  return (button == 1 && config_.menu_on_left_click) ||
         (button == 3 && config_.menu_on_right_click);
}

// Handled here in full, so GtkStatusIcon's own reactions (activate on a left
// press, the menu on a right press) never run.
gboolean TrayIcon::on_button_press(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<TrayIcon*>(data);
  const auto button = mouse_button(event->button);
  if (!button) return TRUE;
  if (event->type == GDK_BUTTON_PRESS)
    self->deliver(TrayEvent::Kind::click, *button, ButtonState::down, *event);
  else if (event->type == GDK_2BUTTON_PRESS)
    self->deliver(TrayEvent::Kind::double_click, *button, ButtonState::down, *event);
  return TRUE;
}

// The menu opens on the release, so that the click's own up event still
// reaches the handler before the menu takes the pointer.
gboolean TrayIcon::on_button_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<TrayIcon*>(data);
  const auto button = mouse_button(event->button);
  if (!button) return TRUE;
  self->deliver(TrayEvent::Kind::click, *button, ButtonState::up, *event);
  if (self->opens_menu(event->button))
    gtk_menu_popup_at_pointer(self->menu_->widget(), reinterpret_cast<GdkEvent*>(event));
  return TRUE;
}

void TrayIcon::deliver(TrayEvent::Kind kind, MouseButton button, ButtonState state,
                       const GdkEventButton& source) {
  auto app = app_.lock();
  if (!app || !config_.on_tray_event) return;
  TrayEvent event;
  event.kind = kind;
  event.button = button;
  event.state = state;
  event.tray_id = config_.id;
  event.position = Position{source.x_root, source.y_root};
  GdkRectangle area{};
  if (gtk_status_icon_get_geometry(icon_, nullptr, &area, nullptr))
    event.icon_rect = Rect{Position{double(area.x), double(area.y)},
                           LogicalSize{double(area.width), double(area.height)}};
  config_.on_tray_event(app, event);
}

}  // namespace talvane::shell::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
