#pragma once

#include <webkit2/webkit2.h>

namespace talvane::shell::gtk {

// Downloads of every web view of `context` go to the user's download folder
// ($HOME without one) under a name that no file had: the name is created
// there, exclusively and not through a symbolic link, before the engine may
// write to it, so no file the user has is replaced or deleted.
void save_downloads_beside_existing_files(WebKitWebContext* context);

}  // namespace talvane::shell::gtk
