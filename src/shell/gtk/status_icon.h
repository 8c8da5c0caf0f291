#pragma once

#include <memory>

#include "shell/tray.h"

namespace talvane::shell::gtk {

// The tray backend that X11 panels with an XEmbed tray (trayer and the
// like) host: a GtkStatusIcon with a GtkMenu. GTK must be initialised.
Result<std::unique_ptr<TrayBackend>> create_status_icon(const TrayIconConfig& config,
                                                        TraySink& sink);

}  // namespace talvane::shell::gtk
