#include "shell/sni/status_notifier_item.h"

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include "shell/tray_icon.h"

namespace talvane::shell::sni {
namespace {

constexpr char item_path[] = "/StatusNotifierItem";
constexpr char item_interface[] = "org.kde.StatusNotifierItem";
constexpr char menu_path[] = "/MenuBar";
constexpr char watcher_name[] = "org.kde.StatusNotifierWatcher";
constexpr char watcher_path[] = "/StatusNotifierWatcher";
constexpr char watcher_interface[] = "org.kde.StatusNotifierWatcher";

constexpr char item_xml[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

GVariant* no_pixmaps() {
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

GVariant* pixmaps_of(const std::optional<Image>& icon) {
  if (!icon) return no_pixmaps();
  const auto argb = argb32_network_order(*icon);
  if (argb.empty()) return no_pixmaps();
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
  GVariant* pixmap = g_variant_new("(ii@ay)", gint(icon->width), gint(icon->height), bytes);
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &pixmap, 1);
}

bool cancelled(const GError* error) {
  return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

}  // namespace

std::vector<std::uint8_t> argb32_network_order(const Image& image) {
  if (!has_rgba_size(image)) return {};
  std::vector<std::uint8_t> argb(image.rgba.size());
  for (std::size_t at = 0; at < argb.size(); at += 4) {
    argb[at] = image.rgba[at + 3];
    argb[at + 1] = image.rgba[at];
    argb[at + 2] = image.rgba[at + 1];
    argb[at + 3] = image.rgba[at + 2];
  }
  return argb;
}

std::string menu_label(const std::string& text) {
  std::string label;
  for (char c : text) {
    label += c;
    if (c == '_') label += '_';
  }
  return label;
}

TrayBackendFactory status_notifier_item(std::string identifier) {
  return [identifier = std::move(identifier)](const TrayIconConfig& config, TraySink& sink) {
    return StatusNotifierItem::create(identifier, config, sink);
  };
}

Result<std::unique_ptr<TrayBackend>> StatusNotifierItem::create(const std::string& identifier,
                                                                const TrayIconConfig& config,
                                                                TraySink& sink) {
  if (auto refused = refuse_accelerators(config.menu); !refused) return refused.error();
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    Error failure{std::string("no session bus: ") + error->message};
    g_error_free(error);
    return failure;
  }
  std::unique_ptr<StatusNotifierItem> item(new StatusNotifierItem(bus, identifier, config, sink));
  if (auto exported = item->export_item(); !exported) return exported.error();
  item->export_menu(config.menu);
  item->watcher_watch_ = g_bus_watch_name_on_connection(
      bus, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared, on_watcher_vanished,
      item.get(), nullptr);
  return std::unique_ptr<TrayBackend>(std::move(item));
}

StatusNotifierItem::StatusNotifierItem(GDBusConnection* bus, const std::string& identifier,
                                       const TrayIconConfig& config, TraySink& sink)
    : bus_(bus), id_(identifier), title_(config.tooltip), sink_(sink),
      icon_pixmap_(g_variant_ref_sink(pixmaps_of(config.icon))) {}

StatusNotifierItem::~StatusNotifierItem() {
  if (watcher_calls_) {
    g_cancellable_cancel(watcher_calls_);
    g_object_unref(watcher_calls_);
  }
  if (watcher_watch_) g_bus_unwatch_name(watcher_watch_);
  for (guint subscription : {host_registered_subscription_, host_unregistered_subscription_})
    if (subscription) g_dbus_connection_signal_unsubscribe(bus_, subscription);
  if (item_registration_) g_dbus_connection_unregister_object(bus_, item_registration_);
  if (menu_root_) {
    for (GList* child = dbusmenu_menuitem_get_children(menu_root_); child; child = child->next)
      g_signal_handlers_disconnect_matched(child->data, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                           gpointer(on_menu_item_activated), nullptr);
    g_object_unref(menu_root_);
  }
  if (menu_server_) g_object_unref(menu_server_);
  g_variant_unref(icon_pixmap_);
  // The item goes when the application ends; the answer to the host's last
  // call (the Quit it chose) must leave before the process does.
  g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  g_object_unref(bus_);
}

Status StatusNotifierItem::export_item() {
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(item_xml, &error);
  if (!node) {
    Error failure{std::string("the tray item's interface: ") + error->message};
    g_error_free(error);
    return failure;
  }
  static const GDBusInterfaceVTable vtable{on_method_call, on_get_property, nullptr, {}};
  item_registration_ = g_dbus_connection_register_object(bus_, item_path, node->interfaces[0],
                                                         &vtable, this, nullptr, &error);
  g_dbus_node_info_unref(node);
  if (!item_registration_) {
    Error failure{std::string("could not export the tray item: ") + error->message};
    g_error_free(error);
    return failure;
  }
  host_registered_subscription_ = g_dbus_connection_signal_subscribe(
      bus_, nullptr, watcher_interface, "StatusNotifierHostRegistered", watcher_path, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_host_changed, this, nullptr);
  host_unregistered_subscription_ = g_dbus_connection_signal_subscribe(
      bus_, nullptr, watcher_interface, "StatusNotifierHostUnregistered", watcher_path, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_host_changed, this, nullptr);
  return {};
}

// libdbusmenu-glib serves both the single and the group forms of Event and
// AboutToShow; some hosts send only the group forms.
void StatusNotifierItem::export_menu(const TrayMenu& menu) {
  menu_server_ = dbusmenu_server_new(menu_path);
  menu_root_ = dbusmenu_menuitem_new();
  for (const auto& entry : menu) {
    DbusmenuMenuitem* item = dbusmenu_menuitem_new();
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL,
                                   menu_label(entry.text).c_str());
    dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled);
    auto& choice = choices_.emplace_back(std::make_unique<MenuChoice>(MenuChoice{this, entry.id}));
    g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                     G_CALLBACK(on_menu_item_activated), choice.get());
    dbusmenu_menuitem_child_append(menu_root_, item);
    g_object_unref(item);
  }
  dbusmenu_server_set_root(menu_server_, menu_root_);
}

void StatusNotifierItem::on_menu_item_activated(DbusmenuMenuitem*, guint, gpointer data) {
  auto* choice = static_cast<MenuChoice*>(data);
  choice->item->sink_.menu_item_chosen(choice->id);
}

void StatusNotifierItem::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*,
                                             gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  if (self->watcher_calls_) g_object_unref(self->watcher_calls_);
  self->watcher_calls_ = g_cancellable_new();
  self->ask_for_host();
}

void StatusNotifierItem::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  if (self->watcher_calls_) {
    g_cancellable_cancel(self->watcher_calls_);
    g_object_unref(self->watcher_calls_);
    self->watcher_calls_ = nullptr;
  }
  self->registering_ = false;
  self->registered_ = false;
  self->set_shown(false);
}

void StatusNotifierItem::on_host_changed(GDBusConnection*, const gchar*, const gchar*,
                                         const gchar*, const gchar*, GVariant*, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  if (self->watcher_calls_) self->ask_for_host();
}

void StatusNotifierItem::ask_for_host() {
  g_dbus_connection_call(bus_, watcher_name, watcher_path, "org.freedesktop.DBus.Properties",
                         "Get", g_variant_new("(ss)", watcher_interface,
                                              "IsStatusNotifierHostRegistered"),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, watcher_calls_,
                         on_host_answer, this);
}

// A watcher that cannot say whether it has a host is taken at its word that
// it is one: registering with a watcher that shows nothing costs nothing.
void StatusNotifierItem::on_host_answer(GObject* bus, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (cancelled(error)) {
    g_error_free(error);
    return;
  }
  auto* self = static_cast<StatusNotifierItem*>(data);
  bool host = true;
  if (reply) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) host = g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
  } else {
    g_error_free(error);
  }
  if (!host) {
    self->set_shown(false);
    return;
  }
  if (self->registered_) {
    self->set_shown(true);
  } else if (!self->registering_) {
    self->register_item();
  }
}

void StatusNotifierItem::register_item() {
  registering_ = true;
  g_dbus_connection_call(bus_, watcher_name, watcher_path, watcher_interface,
                         "RegisterStatusNotifierItem",
                         g_variant_new("(s)", g_dbus_connection_get_unique_name(bus_)), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, watcher_calls_, on_registered, this);
}

void StatusNotifierItem::on_registered(GObject* bus, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (cancelled(error)) {
    g_error_free(error);
    return;
  }
  auto* self = static_cast<StatusNotifierItem*>(data);
  self->registering_ = false;
  self->registered_ = reply != nullptr;
  if (reply) g_variant_unref(reply);
  if (error) g_error_free(error);
  self->set_shown(self->registered_);
}

// The first answer is reported even when it is "not shown": until then the
// item cannot tell.
void StatusNotifierItem::set_shown(bool shown) {
  if (answered_ && shown == shown_) return;
  answered_ = true;
  shown_ = shown;
  sink_.icon_shown(shown);
}

// Hosts call Activate when the left button is released over the icon (a
// double click gives two), SecondaryActivate for the middle button and
// ContextMenu for the right one when they do not draw the menu themselves.
void StatusNotifierItem::on_method_call(GDBusConnection*, const gchar*, const gchar*,
                                        const gchar*, const gchar* method, GVariant* parameters,
                                        GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  const std::string name = method;
  if (name == "Activate" || name == "SecondaryActivate" || name == "ContextMenu") {
    gint x = 0, y = 0;
    g_variant_get(parameters, "(ii)", &x, &y);
    const MouseButton button = name == "Activate"            ? MouseButton::left
                               : name == "SecondaryActivate" ? MouseButton::middle
                                                             : MouseButton::right;
    self->deliver_click(button, x, y);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// A whole click, press and release, as the other backends deliver one.
void StatusNotifierItem::deliver_click(MouseButton button, gint x, gint y) {
  for (ButtonState state : {ButtonState::down, ButtonState::up}) {
    TrayEvent event;
    event.kind = TrayEvent::Kind::click;
    event.button = button;
    event.state = state;
    event.position = Position{double(x), double(y)};
    sink_.tray_event(event);
  }
}

GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const gchar*, const gchar*,
                                              const gchar*, const gchar* name, GError** error,
                                              gpointer data) {
  GVariant* value = static_cast<StatusNotifierItem*>(data)->property(name);
  if (!value)
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return value;
}

GVariant* StatusNotifierItem::property(const gchar* name) const {
  const std::string property = name;
  if (property == "Category") return g_variant_new_string("ApplicationStatus");
  if (property == "Id") return g_variant_new_string(id_.c_str());
  if (property == "Title") return g_variant_new_string(title_.c_str());
  if (property == "Status") return g_variant_new_string("Active");
  if (property == "WindowId") return g_variant_new_int32(0);
  if (property == "IconPixmap") return g_variant_ref(icon_pixmap_);
  if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap") return no_pixmaps();
  if (property == "IconName" || property == "OverlayIconName" ||
      property == "AttentionIconName" || property == "AttentionMovieName")
    return g_variant_new_string("");
  if (property == "ToolTip")
    return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), title_.c_str(), "");
  if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (property == "Menu") return g_variant_new_object_path(menu_path);
  return nullptr;
}

}  // namespace talvane::shell::sni
