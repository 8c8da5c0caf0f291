#include "shell/gtk/pixbuf.h"

#include <limits>

namespace talvane::shell::gtk {

GdkPixbuf* pixbuf_from_image(const Image& image) {
  constexpr std::uint32_t largest = std::numeric_limits<int>::max() / 4;
  if (image.width == 0 || image.height == 0 || image.width > largest || image.height > largest)
    return nullptr;
  if (image.rgba.size() != std::size_t{image.width} * image.height * 4) return nullptr;
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
                                                static_cast<int>(image.width),
                                                static_cast<int>(image.height),
                                                static_cast<int>(image.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace talvane::shell::gtk
