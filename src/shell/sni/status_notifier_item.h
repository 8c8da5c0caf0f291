#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/image.h"
#include "common/result.h"
#include "shell/tray.h"

typedef struct _DbusmenuServer DbusmenuServer;
typedef struct _DbusmenuMenuitem DbusmenuMenuitem;

namespace talvane::shell::sni {

struct ItemSettings {
  std::string id;     // the item's Id: the application identifier
  std::string title;  // its Title and its tooltip
  std::optional<Image> icon;
  TrayMenu menu;
};

struct ItemHandlers {
  std::function<void(const TrayEvent&)> on_tray_event;
  std::function<void(const std::string& id)> on_menu_choice;
  // Called whenever the item becomes shown by a host or stops being shown.
  std::function<void(bool shown)> on_shown_changed;
};

// A freedesktop StatusNotifierItem on the session bus, with its menu served
// as com.canonical.dbusmenu. It registers with org.kde.StatusNotifierWatcher
// whenever a watcher with a host is there, and again whenever a watcher comes
// back, because a restarted watcher keeps no items. Main thread only: every
// callback runs on the default main context.
class StatusNotifierItem {
 public:
  // An error when there is no session bus.
  static Result<std::unique_ptr<StatusNotifierItem>> create(ItemSettings settings,
                                                            ItemHandlers handlers);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // Registered with a watcher that has a host.
  bool shown() const { return shown_; }

 private:
  struct MenuChoice {
    StatusNotifierItem* item;
    std::string id;
  };

  StatusNotifierItem(GDBusConnection* bus, ItemSettings settings, ItemHandlers handlers);
  Status export_item();
  void export_menu();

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
  const ItemSettings settings_;
  const ItemHandlers handlers_;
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
  bool shown_ = false;
  DbusmenuServer* menu_server_ = nullptr;
  DbusmenuMenuitem* menu_root_ = nullptr;
  std::vector<std::unique_ptr<MenuChoice>> choices_;
};

// The icon as StatusNotifierItem pixmaps carry it: ARGB32, each pixel in
// network byte order (A, R, G, B). Empty when the image's size and pixel data
// do not agree.
std::vector<std::uint8_t> argb32_network_order(const Image& image);

// A dbusmenu label shows an underscore only when it is doubled.
std::string menu_label(const std::string& text);

}  // namespace talvane::shell::sni
