#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "shell/content_server.h"

namespace talvane::shell::gtk {

// The scheme under which the embedded content is served.
inline constexpr const char* content_scheme = "talvane";

// The address of an application page, e.g. "index.html".
std::string content_address(const std::string& app_page);

// Whether `address` (may be null) is one of the embedded content.
bool is_content_address(const char* address);

// The web context shared by every web view: its persistent data (cookies,
// local storage) under $XDG_DATA_HOME/<identifier>, its cache under
// $XDG_CACHE_HOME/<identifier>, and the embedded content answered by
// `content` under `content_scheme`, with Vorn Main at `server_address`
// reached without a proxy. `content` must outlive it.
WebKitWebContext* create_web_context(const std::string& identifier,
                                     const std::string& server_address,
                                     const ContentServer& content);

}  // namespace talvane::shell::gtk
