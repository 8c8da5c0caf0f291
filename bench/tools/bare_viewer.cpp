// The engine's floor for the benchmark: a WebKitGTK window of Talvane's size
// with the same web-view settings and the same kind of data manager, showing
// one address and nothing else.
//
//   bare_viewer URL

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "shell/compositing.h"

namespace {

// The application's identifier, so that the profile folders are named alike.
constexpr const char* identifier = "org.talvane.launcher";

std::string user_folder(const gchar* base, const char* name) {
  gchar* folder = g_build_filename(base, name, nullptr);
  std::string result = folder;
  g_free(folder);
  return result;
}

WebKitWebContext* web_context() {
  const std::string data_folder = user_folder(g_get_user_data_dir(), identifier);
  const std::string cache_folder = user_folder(g_get_user_cache_dir(), identifier);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_folder.c_str(), "base-cache-directory", cache_folder.c_str(),
      nullptr);
  const std::string cookies = user_folder(data_folder.c_str(), "cookies.sqlite");
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                               cookies.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  return context;
}

WebKitSettings* web_view_settings() {
  using talvane::shell::Compositing;
  WebKitSettings* settings = webkit_settings_new();
  if (talvane::shell::compositing_for(talvane::shell::render_node_folder()) == Compositing::off) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  return settings;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_viewer URL\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare WebKitGTK");
  gtk_window_set_default_size(GTK_WINDOW(window), 1320, 860);
  GdkGeometry minimum{};
  minimum.min_width = 760;
  minimum.min_height = 520;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &minimum, GDK_HINT_MIN_SIZE);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  WebKitWebContext* context = web_context();
  WebKitSettings* settings = web_view_settings();
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  g_object_unref(settings);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(context);
  return 0;
}
