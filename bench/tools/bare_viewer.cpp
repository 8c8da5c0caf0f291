// The engine's floor for the benchmark: a WebKitGTK window of Talvane's size
// with the same engine environment, web-view settings and kind of data
// manager, showing one address and nothing else. Closing its window hides
// it, as Talvane's is hidden while its tray icon shows, so that the engine
// is told.
//
//   bare_viewer URL

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "config/facts.h"
#include "shell/gtk/dmabuf_renderer.h"
#include "shell/gtk/engine_profile.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_viewer URL\n");
    return 2;
  }
  talvane::shell::gtk::skip_wasted_dmabuf_renderer();
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare WebKitGTK");
  gtk_window_set_default_size(GTK_WINDOW(window), 1320, 860);
  GdkGeometry minimum{};
  minimum.min_width = 760;
  minimum.min_height = 520;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &minimum, GDK_HINT_MIN_SIZE);
  g_signal_connect(window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);

  WebKitWebsiteDataManager* data =
      talvane::shell::gtk::create_data_manager(talvane::facts::identifier);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  WebKitSettings* settings = talvane::shell::gtk::create_web_view_settings();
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
