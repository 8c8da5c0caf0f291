#include "shell/gtk/desktop_notification.h"

#include <gio/gio.h>

#include <memory>

namespace talvane::shell::gtk {
namespace {

constexpr const char* server_name = "org.freedesktop.Notifications";
constexpr const char* server_path = "/org/freedesktop/Notifications";
constexpr int server_default_timeout = -1;

struct Notification {
  std::string app_name;
  std::string desktop_entry;
  std::string summary;
  std::string body;
  GDBusConnection* bus = nullptr;

  ~Notification() {
    if (bus) g_object_unref(bus);
  }
};

// A file name need not be UTF-8; the bus takes nothing else.
std::string valid(const std::string& text) {
  gchar* made_valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
  std::string result = made_valid;
  g_free(made_valid);
  return result;
}

void call_server(std::unique_ptr<Notification> notification, const char* method,
                 GVariant* parameters, GAsyncReadyCallback done) {
  GDBusConnection* bus = notification->bus;
  g_dbus_connection_call(bus, server_name, server_path, server_name, method, parameters, nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, done, notification.release());
}

bool reads_body_markup(GVariant* capabilities) {
  GVariantIter* names = nullptr;
  g_variant_get(capabilities, "(as)", &names);
  bool markup = false;
  const char* name = nullptr;
  while (g_variant_iter_next(names, "&s", &name))
    if (g_strcmp0(name, "body-markup") == 0) markup = true;
  g_variant_iter_free(names);
  return markup;
}

void on_notified(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Notification> notification(static_cast<Notification*>(data));
  if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr))
    g_variant_unref(reply);
}

void on_capabilities(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Notification> notification(static_cast<Notification*>(data));
  GVariant* capabilities = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
  if (!capabilities) return;  // no notification server
  std::string body = notification->body;
  if (reads_body_markup(capabilities)) {
    gchar* escaped = g_markup_escape_text(body.c_str(), -1);
    body = escaped;
    g_free(escaped);
  }
  g_variant_unref(capabilities);
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                        g_variant_new_string(notification->desktop_entry.c_str()));
  const gchar* no_actions[] = {nullptr};
  GVariant* parameters = g_variant_new(
      "(susss^asa{sv}i)", notification->app_name.c_str(), 0u, "", notification->summary.c_str(),
      body.c_str(), no_actions, &hints, server_default_timeout);
  call_server(std::move(notification), "Notify", parameters, on_notified);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Notification> notification(static_cast<Notification*>(data));
  notification->bus = g_bus_get_finish(result, nullptr);
  if (!notification->bus) return;
  call_server(std::move(notification), "GetCapabilities", nullptr, on_capabilities);
}

}  // namespace

void notify_desktop(const std::string& app_name, const std::string& desktop_entry,
                    const std::string& summary, const std::string& body) {
  auto* notification = new Notification{valid(app_name), valid(desktop_entry), valid(summary),
                                        valid(body)};
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, notification);
}

}  // namespace talvane::shell::gtk
