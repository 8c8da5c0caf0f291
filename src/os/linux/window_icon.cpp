#include <cstddef>

#include "icon/ico.h"
#include "os/desktop.h"

extern const unsigned char app_icon_ico[];
extern const std::size_t app_icon_ico_size;

namespace talvane::os {

// X11 and Wayland desktops have no per-display large-icon metric; 32 x 32 is
// the size Windows reports at the standard scale.
std::optional<Image> default_window_icon() {
  constexpr std::uint32_t large_icon_side = 32;
  return icon::decode_ico({app_icon_ico, app_icon_ico_size}, large_icon_side);
}

}  // namespace talvane::os
