#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

#include "common/image.h"
#include "common/result.h"
#include "shell/tray.h"

typedef struct _DbusmenuServer DbusmenuServer;
typedef struct _DbusmenuMenuitem DbusmenuMenuitem;

namespace talvane::shell::sni {

// A freedesktop StatusNotifierItem on the session bus, with its menu served
// as com.canonical.dbusmenu. It registers with org.kde.StatusNotifierWatcher
// whenever a watcher with a host is there, and again whenever a watcher comes
// back, because a restarted watcher keeps no items. It is shown while it is
// registered with a watcher that has a host. Main thread only: every
// callback runs on the default main context.
class StatusNotifierItem final : public TrayBackend {
 public:
  // `identifier` is the item's Id, the tooltip its Title. An error when there
  // is no session bus or the menu has shortcuts, which dbusmenu hosts do not
  // show for tray menus.
  static Result<std::unique_ptr<TrayBackend>> create(const std::string& identifier,
                                                     const TrayIconConfig& config, TraySink& sink);
  ~StatusNotifierItem() override;
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // The host draws the menu itself.
  void open_menu() override {}

 private:
  struct MenuChoice {
    StatusNotifierItem* item;
    std::string id;
  };

  StatusNotifierItem(GDBusConnection* bus, const std::string& identifier,
                     const TrayIconConfig& config, TraySink& sink);
  Status export_item();
  void export_menu(const TrayMenu& menu);

  void ask_for_host();
  void register_item();
  void set_shown(bool shown);
  void deliver_click(MouseButton button, gint x, gint y);
  GVariant* property(const gchar* name) const;

  static void on_method_call(GDBusConnection*, const gchar* sender, const gchar* path,
                             const gchar* interface, const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const gchar* sender, const gchar* path,
                                   const gchar* interface, const gchar* name, GError** error,
                                   gpointer self);
  static void on_watcher_appeared(GDBusConnection*, const gchar* name, const gchar* owner,
                                  gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const gchar* name, gpointer self);
  static void on_host_changed(GDBusConnection*, const gchar* sender, const gchar* path,
                              const gchar* interface, const gchar* signal, GVariant* parameters,
                              gpointer self);
  static void on_host_answer(GObject* bus, GAsyncResult* result, gpointer self);
  static void on_registered(GObject* bus, GAsyncResult* result, gpointer self);
  static void on_menu_item_activated(DbusmenuMenuitem*, guint timestamp, gpointer choice);

  GDBusConnection* bus_;
  const std::string id_;
  const std::string title_;
  TraySink& sink_;
  GVariant* icon_pixmap_ = nullptr;  // a(iiay), floating reference sunk
  guint item_registration_ = 0;
  guint watcher_watch_ = 0;
  guint host_registered_subscription_ = 0;
  guint host_unregistered_subscription_ = 0;
  // Cancelled when the watcher goes, so that answers of a watcher that is
  // gone never count for the next one.
  GCancellable* watcher_calls_ = nullptr;
  bool registering_ = false;
  bool registered_ = false;
  bool answered_ = false;
  bool shown_ = false;
  DbusmenuServer* menu_server_ = nullptr;
  DbusmenuMenuitem* menu_root_ = nullptr;
  std::vector<std::unique_ptr<MenuChoice>> choices_;
};

// The tray backend for desktops whose panels speak StatusNotifierItem.
TrayBackendFactory status_notifier_item(std::string identifier);

// The icon as StatusNotifierItem pixmaps carry it: ARGB32, each pixel in
// network byte order (A, R, G, B). Empty when the image's size and pixel data
// do not agree.
std::vector<std::uint8_t> argb32_network_order(const Image& image);

// A dbusmenu label shows an underscore only when it is doubled.
std::string menu_label(const std::string& text);

}  // namespace talvane::shell::sni
