#include "shell/gtk/dmabuf_renderer.h"

#include <string_view>

#include "os/linux/own_environment.h"

extern char** environ;

namespace talvane::shell::gtk {

bool dmabuf_renderer_is_wasted(Compositing compositing, const char* const* environment) {
  if (compositing != Compositing::off) return false;
  for (const char* const* entry = environment; *entry; ++entry)
    if (std::string_view(*entry).starts_with("WEBKIT_")) return false;
  return true;
}

void skip_wasted_dmabuf_renderer() {
  if (dmabuf_renderer_is_wasted(compositing_for(render_node_folder()), environ))
    os::set_for_this_process_only("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
}

}  // namespace talvane::shell::gtk
