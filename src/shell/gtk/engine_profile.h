#pragma once

// The web engine's profile and web-view settings, kept apart from the rest of
// the backend so that the benchmark's bare viewer, which stands for the
// engine's floor, uses exactly the same.

#include <webkit2/webkit2.h>

#include <string>

namespace talvane::shell::gtk {

// Persistent data (cookies, local storage) under $XDG_DATA_HOME/<identifier>,
// the cache under $XDG_CACHE_HOME/<identifier>.
WebKitWebsiteDataManager* create_data_manager(const std::string& identifier);

// Hardware acceleration off where the machine has no render node that opens
// for reading and writing, else the engine's default.
WebKitSettings* create_web_view_settings();

}  // namespace talvane::shell::gtk
