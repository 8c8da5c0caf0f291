#include "shell/gtk/dmabuf_renderer.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/status_icon.h"
#include "shell/shell.h"
#include "shell/sni/status_notifier_item.h"
#include "shell/tray_choice.h"

namespace talvane::shell {

// Today's panels show tray icons only as StatusNotifierItems; where none
// hosts the item, an X11 desktop may still have an XEmbed tray.
Result<std::unique_ptr<Shell>> build_shell(Registrations registrations, ShellConfig config) {
  auto tray = prefer_tray(sni::status_notifier_item(config.identifier), gtk::create_status_icon);
  return gtk::build_gtk_shell(std::move(registrations), std::move(config), std::move(tray));
}

void prepare_engine_environment() { gtk::skip_wasted_dmabuf_renderer(); }

}  // namespace talvane::shell
