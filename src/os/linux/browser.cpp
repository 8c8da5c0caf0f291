#include <gio/gio.h>

#include "os/desktop.h"

namespace talvane::os {

// GIO starts the handler without a shell: the address becomes one argument
// of the handler's command line, and the call does not wait for it.
Status open_in_browser(const std::string& address) {
  GAppInfo* handler = g_app_info_get_default_for_uri_scheme("http");
  if (!handler) return Error{"no default handler for http addresses"};
  GList uris{};
  uris.data = const_cast<char*>(address.c_str());
  GError* error = nullptr;
  const gboolean launched = g_app_info_launch_uris(handler, &uris, nullptr, &error);
  g_object_unref(handler);
  if (launched) return {};
  Error failure{std::string("could not open the address: ") + (error ? error->message : "unknown error")};
  if (error) g_error_free(error);
  return failure;
}

}  // namespace talvane::os
