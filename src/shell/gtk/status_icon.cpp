#include "shell/gtk/status_icon.h"
// Before Xlib, which defines Status as a macro.
#include "shell/tray_icon.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/gtk/pixbuf.h"

// GtkStatusIcon is deprecated in GTK 3 but it is the only tray API that
// talks XEmbed, which is what X11 tray hosts such as trayer speak.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace talvane::shell::gtk {
namespace {

std::optional<MouseButton> mouse_button(guint button) {
  switch (button) {
    case 1:
      return MouseButton::left;
    case 2:
      return MouseButton::middle;
    case 3:
      return MouseButton::right;
    default:
      return std::nullopt;
  }
}

class StatusIcon final : public TrayBackend {
 public:
  StatusIcon(const TrayIconConfig& config, TraySink& sink);
  ~StatusIcon() override;
  StatusIcon(const StatusIcon&) = delete;
  StatusIcon& operator=(const StatusIcon&) = delete;

  void open_menu() override;

 private:
  struct Item {
    StatusIcon* icon;
    std::string id;
  };

  void add_menu_item(const MenuItem& item);
  void deliver(TrayEvent::Kind kind, MouseButton button, ButtonState state,
               const GdkEventButton& source);

  static void on_activate(GtkMenuItem*, gpointer item);
  static gboolean on_button_press(GtkStatusIcon*, GdkEventButton* event, gpointer self);
  static gboolean on_button_release(GtkStatusIcon*, GdkEventButton* event, gpointer self);
  static void on_embedded_changed(GtkStatusIcon*, GParamSpec*, gpointer self);

  TraySink& sink_;
  GtkStatusIcon* icon_;
  GtkWidget* menu_;
  std::vector<std::unique_ptr<Item>> items_;
};

StatusIcon::StatusIcon(const TrayIconConfig& config, TraySink& sink)
    : sink_(sink), icon_(gtk_status_icon_new()), menu_(gtk_menu_new()) {
  g_object_ref_sink(menu_);
  for (const auto& item : config.menu) add_menu_item(item);
  // No gtk_status_icon_set_name: on an icon that a tray has taken already it
  // unrealizes the tray window and shows it again while the tray maps it,
  // after which GDK warns that the window's updates are thawed once more than
  // they were frozen. The window keeps the application's class instead, the
  // same as the main window's. The tray window is named after the title,
  // which is how a user's tools (and the window tests) find the icon.
  gtk_status_icon_set_title(icon_, config.tooltip.c_str());
  gtk_status_icon_set_tooltip_text(icon_, config.tooltip.c_str());
  if (config.icon) {
    if (GdkPixbuf* pixbuf = pixbuf_from_image(*config.icon)) {
      gtk_status_icon_set_from_pixbuf(icon_, pixbuf);
      g_object_unref(pixbuf);
    }
  }
  g_signal_connect(icon_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(icon_, "button-release-event", G_CALLBACK(on_button_release), this);
  g_signal_connect(icon_, "notify::embedded", G_CALLBACK(on_embedded_changed), this);
  sink_.icon_shown(false);
  gtk_status_icon_set_visible(icon_, TRUE);
}

// Docked in an XEmbed tray, or not (no tray, or the tray went away).
void StatusIcon::on_embedded_changed(GtkStatusIcon* icon, GParamSpec*, gpointer data) {
  static_cast<StatusIcon*>(data)->sink_.icon_shown(gtk_status_icon_is_embedded(icon));
}

StatusIcon::~StatusIcon() {
  g_signal_handlers_disconnect_by_data(icon_, this);
  gtk_status_icon_set_visible(icon_, FALSE);
  g_object_unref(icon_);
  gtk_widget_destroy(menu_);
  g_object_unref(menu_);
}

void StatusIcon::add_menu_item(const MenuItem& config) {
  // With a plain label an underscore in the text stays an underscore.
  GtkWidget* widget = gtk_menu_item_new_with_label(config.text.c_str());
  gtk_widget_set_sensitive(widget, config.enabled);
  auto& item = items_.emplace_back(std::make_unique<Item>(Item{this, config.id}));
  g_signal_connect(widget, "activate", G_CALLBACK(on_activate), item.get());
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
  gtk_widget_show(widget);
}

void StatusIcon::on_activate(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<Item*>(data);
  item->icon->sink_.menu_item_chosen(item->id);
}

// Called while the button release is being handled, so GTK's current event
// is that release and the menu takes the pointer from it.
void StatusIcon::open_menu() { gtk_menu_popup_at_pointer(GTK_MENU(menu_), nullptr); }

// Handled here in full, so GtkStatusIcon's own reactions (activate on a left
// press, the menu on a right press) never run.
gboolean StatusIcon::on_button_press(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<StatusIcon*>(data);
  const auto button = mouse_button(event->button);
  if (!button) return TRUE;
  if (event->type == GDK_BUTTON_PRESS)
    self->deliver(TrayEvent::Kind::click, *button, ButtonState::down, *event);
  else if (event->type == GDK_2BUTTON_PRESS)
    self->deliver(TrayEvent::Kind::double_click, *button, ButtonState::down, *event);
  return TRUE;
}

gboolean StatusIcon::on_button_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<StatusIcon*>(data);
  if (const auto button = mouse_button(event->button))
    self->deliver(TrayEvent::Kind::click, *button, ButtonState::up, *event);
  return TRUE;
}

void StatusIcon::deliver(TrayEvent::Kind kind, MouseButton button, ButtonState state,
                         const GdkEventButton& source) {
  TrayEvent event;
  event.kind = kind;
  event.button = button;
  event.state = state;
  event.position = Position{source.x_root, source.y_root};
  GdkRectangle area{};
  if (gtk_status_icon_get_geometry(icon_, nullptr, &area, nullptr))
    event.icon_rect = Rect{Position{double(area.x), double(area.y)},
                           LogicalSize{double(area.width), double(area.height)}};
  sink_.tray_event(event);
}

}  // namespace

// On Wayland no tray ever docks the icon, and GTK complains about it.
Result<std::unique_ptr<TrayBackend>> create_status_icon(const TrayIconConfig& config,
                                                        TraySink& sink) {
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default()))
    return Error{"the XEmbed tray needs an X11 display"};
  if (auto refused = refuse_accelerators(config.menu); !refused) return refused.error();
  return std::unique_ptr<TrayBackend>(std::make_unique<StatusIcon>(config, sink));
}

}  // namespace talvane::shell::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
