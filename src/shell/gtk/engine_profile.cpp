#include "shell/gtk/engine_profile.h"

#include "shell/gtk/compositing.h"

namespace talvane::shell::gtk {
namespace {

std::string user_folder(const gchar* base, const std::string& name) {
  gchar* folder = g_build_filename(base, name.c_str(), nullptr);
  std::string result = folder;
  g_free(folder);
  return result;
}

}  // namespace

WebKitWebsiteDataManager* create_data_manager(const std::string& identifier) {
  const std::string data_folder = user_folder(g_get_user_data_dir(), identifier);
  const std::string cache_folder = user_folder(g_get_user_cache_dir(), identifier);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_folder.c_str(), "base-cache-directory", cache_folder.c_str(),
      nullptr);
  // Without this WebKitGTK keeps cookies in memory only.
  const std::string cookies = user_folder(data_folder.c_str(), "cookies.sqlite");
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                               cookies.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return data;
}

WebKitSettings* create_web_view_settings() {
  WebKitSettings* settings = webkit_settings_new();
  if (compositing_for(render_node_folder()) == Compositing::off) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  return settings;
}

}  // namespace talvane::shell::gtk
