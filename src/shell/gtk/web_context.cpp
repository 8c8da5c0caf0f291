#include "shell/gtk/web_context.h"

#include <gio/gio.h>

#include <cstdlib>
#include <vector>

#include "shell/gtk/downloads.h"
#include "shell/gtk/engine_profile.h"
#include "shell/proxy_settings.h"

namespace talvane::shell::gtk {
namespace {

void fail_request(WebKitURISchemeRequest* request, const ContentResponse& answer) {
  const GIOErrorEnum code = answer.status == 404 ? G_IO_ERROR_NOT_FOUND : G_IO_ERROR_FAILED;
  GError* error = g_error_new_literal(G_IO_ERROR, code, answer.reason.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void respond(WebKitURISchemeRequest* request, const ContentResponse& answer) {
  const gsize size = answer.body.size();
  GBytes* bytes = g_bytes_new(answer.body.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status),
                                        answer.reason.c_str());
  webkit_uri_scheme_response_set_content_type(response, answer.mime_type.c_str());
  if (answer.content_security_policy) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy",
                                answer.content_security_policy->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// The engine lets a page of any origin read a custom scheme with a
// synchronous request, so the content answers only the view that shows it.
bool asked_by_embedded_content(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  return view && is_content_address(webkit_web_view_get_uri(view));
}

void serve_embedded_content(WebKitURISchemeRequest* request, gpointer data) {
  if (!asked_by_embedded_content(request)) {
    ContentResponse refused;
    refused.status = 403;
    refused.reason = "Forbidden";
    fail_request(request, refused);
    return;
  }
  const auto& content = *static_cast<const ContentServer*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const ContentResponse answer = content.answer(path ? path : "");
  if (answer.status == 200)
    respond(request, answer);
  else
    fail_request(request, answer);
}

std::optional<std::string> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// The engine takes proxies from the environment with no exception for
// loopback, so the main window would ask a proxy for Vorn Main's page; in its
// custom mode the same proxies serve, with loopback and Vorn Main's host
// reached directly. Without proxy variables the desktop's own settings hold.
void reach_the_server_directly(WebKitWebsiteDataManager* data, const std::string& server_address) {
  const auto settings = proxy_settings_from(environment_variable, server_host_of(server_address));
  if (!settings) return;
  std::vector<const gchar*> ignore_hosts;
  for (const std::string& host : settings->ignore_hosts) ignore_hosts.push_back(host.c_str());
  ignore_hosts.push_back(nullptr);
  WebKitNetworkProxySettings* proxies = webkit_network_proxy_settings_new(
      settings->default_proxy ? settings->default_proxy->c_str() : nullptr, ignore_hosts.data());
  for (const auto& [scheme, uri] : settings->scheme_proxies)
    webkit_network_proxy_settings_add_proxy_for_scheme(proxies, scheme.c_str(), uri.c_str());
  webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                         proxies);
  webkit_network_proxy_settings_free(proxies);
}

}  // namespace

bool is_content_address(const char* address) {
  const std::string prefix = std::string(content_scheme) + ":";
  return address && g_ascii_strncasecmp(address, prefix.c_str(), prefix.size()) == 0;
}

std::string content_address(const std::string& app_page) {
  return std::string(content_scheme) + "://localhost" + content_key(app_page);
}

WebKitWebContext* create_web_context(const std::string& identifier,
                                     const std::string& server_address,
                                     const ContentServer& content) {
  WebKitWebsiteDataManager* data = create_data_manager(identifier);
  reach_the_server_directly(data, server_address);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(context, content_scheme, serve_embedded_content,
                                         const_cast<ContentServer*>(&content), nullptr);
  save_downloads_beside_existing_files(context, identifier);
  return context;
}

}  // namespace talvane::shell::gtk
