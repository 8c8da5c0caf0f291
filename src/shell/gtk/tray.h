#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace talvane::shell::gtk {

// A GtkMenu whose items report their id when chosen.
class TrayMenu final : public Menu {
 public:
  TrayMenu();
  ~TrayMenu() override;
  TrayMenu(const TrayMenu&) = delete;
  TrayMenu& operator=(const TrayMenu&) = delete;

  Status append(const MenuItemConfig& item) override;

  GtkMenu* widget() const { return GTK_MENU(menu_); }
  void on_choice(std::function<void(const std::string& id)> handler) {
    on_choice_ = std::move(handler);
  }

 private:
  struct Item {
    TrayMenu* menu;
    std::string id;
  };
  static void on_activate(GtkMenuItem*, gpointer item);

  GtkWidget* menu_;
  std::vector<std::unique_ptr<Item>> items_;
  std::function<void(const std::string& id)> on_choice_;
};

// A GtkStatusIcon: the XEmbed tray that trayer and most X11 panels host.
class TrayIcon {
 public:
  TrayIcon(TrayIconConfig config, std::shared_ptr<TrayMenu> menu, std::weak_ptr<App> app);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  const std::string& id() const { return config_.id; }

 private:
  static gboolean on_button_press(GtkStatusIcon*, GdkEventButton* event, gpointer self);
  static gboolean on_button_release(GtkStatusIcon*, GdkEventButton* event, gpointer self);

  void deliver(TrayEvent::Kind kind, MouseButton button, ButtonState state,
               const GdkEventButton& source);
  bool opens_menu(guint button) const;

  TrayIconConfig config_;
  std::shared_ptr<TrayMenu> menu_;
  std::weak_ptr<App> app_;
  GtkStatusIcon* icon_;
};

}  // namespace talvane::shell::gtk
