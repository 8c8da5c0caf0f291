#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace talvane::shell::gtk {

// Downloads of every web view of `context` go to the user's download folder
// ($HOME without one) under a name that no file had, never replacing a file
// or writing through a link there. The engine writes them in a folder of
// this running copy's own under $XDG_CACHE_HOME/<identifier>/downloads, and
// a finished one is moved into place. Only the downloads that a watched
// view allows are saved (watch_download_requests); each one saved, refused
// or failed is announced by a desktop notification.
void save_downloads_beside_existing_files(WebKitWebContext* context,
                                          const std::string& identifier);

// Lets the pages of `view` start the downloads its user asked for with a
// button or key press on it, and one per page it loads; a download from a
// view not watched is refused.
void watch_download_requests(WebKitWebView* view);

}  // namespace talvane::shell::gtk
