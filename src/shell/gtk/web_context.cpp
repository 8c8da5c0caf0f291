#include "shell/gtk/web_context.h"

#include <gio/gio.h>

#include "shell/gtk/content_policy.h"

namespace talvane::shell::gtk {
namespace {

void fail_request(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

std::string mime_type_of(const char* path, std::string_view content) {
  gchar* type = g_content_type_guess(path, reinterpret_cast<const guchar*>(content.data()),
                                     content.size(), nullptr);
  gchar* mime = g_content_type_get_mime_type(type);
  std::string result = mime ? mime : "application/octet-stream";
  g_free(mime);
  g_free(type);
  return result;
}

void respond(WebKitURISchemeRequest* request, std::string body, const std::string& mime_type,
             const std::string* policy) {
  const gsize size = body.size();
  GBytes* bytes = g_bytes_new(body.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, mime_type.c_str());
  if (policy) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Every HTML response gets a nonce of its own, so a page cannot reuse one it
// saw earlier to get an injected style accepted.
void serve_embedded_content(WebKitURISchemeRequest* request, gpointer data) {
  const auto& config = *static_cast<const AppConfig*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const auto asset = config.assets.find(std::string_view(path ? path : ""));
  if (asset == config.assets.end()) {
    fail_request(request, G_IO_ERROR_NOT_FOUND, "no such embedded file");
    return;
  }
  const std::string mime_type = mime_type_of(path, asset->second);
  if (mime_type != "text/html") {
    respond(request, std::string(asset->second), mime_type, nullptr);
    return;
  }
  const auto nonce = fresh_nonce();
  if (!nonce) {
    fail_request(request, G_IO_ERROR_FAILED, "the system's random source failed");
    return;
  }
  const std::string policy = with_style_nonce(config.content_security_policy, *nonce);
  respond(request, fill_nonce(asset->second, *nonce), "text/html; charset=utf-8", &policy);
}

std::string user_folder(const gchar* base, const std::string& identifier) {
  gchar* folder = g_build_filename(base, identifier.c_str(), nullptr);
  std::string result = folder;
  g_free(folder);
  return result;
}

}  // namespace

std::string content_address(const std::string& app_page) {
  return std::string(content_scheme) + "://localhost/" + app_page;
}

WebKitWebContext* create_web_context(const AppConfig& config) {
  const std::string data_folder = user_folder(g_get_user_data_dir(), config.identifier);
  const std::string cache_folder = user_folder(g_get_user_cache_dir(), config.identifier);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_folder.c_str(), "base-cache-directory", cache_folder.c_str(),
      nullptr);
  // Without this WebKitGTK keeps cookies in memory only.
  const std::string cookies = user_folder(data_folder.c_str(), "cookies.sqlite");
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                               cookies.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(context, content_scheme, serve_embedded_content,
                                         const_cast<AppConfig*>(&config), nullptr);
  return context;
}

}  // namespace talvane::shell::gtk
