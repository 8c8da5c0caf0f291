#include <gio/gio.h>

#include "os/desktop.h"
#include "os/linux/own_environment.h"

namespace talvane::os {

namespace {

// The handler gets the environment the user gave this process.
GAppLaunchContext* context_without_own_variables() {
  GAppLaunchContext* context = g_app_launch_context_new();
  for (const std::string& name : variables_for_this_process_only())
    g_app_launch_context_unsetenv(context, name.c_str());
  return context;
}

// GIO starts the handler without a shell: the address becomes one argument
// of the handler's command line, and the call does not wait for it.
Status open_with_handler_of(const char* scheme, const std::string& address) {
  GAppInfo* handler = g_app_info_get_default_for_uri_scheme(scheme);
  if (!handler) return Error{std::string("no default handler for ") + scheme + " addresses"};
  GList uris{};
  uris.data = const_cast<char*>(address.c_str());
  GError* error = nullptr;
  GAppLaunchContext* context = context_without_own_variables();
  const gboolean launched = g_app_info_launch_uris(handler, &uris, context, &error);
  g_object_unref(context);
  g_object_unref(handler);
  if (launched) return {};
  Error failure{std::string("could not open the address: ") + (error ? error->message : "unknown error")};
  if (error) g_error_free(error);
  return failure;
}

}  // namespace

Status open_in_browser(const std::string& address) { return open_with_handler_of("http", address); }

Status open_mail_address(const std::string& address) {
  return open_with_handler_of("mailto", address);
}

}  // namespace talvane::os
