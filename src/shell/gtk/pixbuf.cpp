#include "shell/gtk/pixbuf.h"

namespace talvane::shell::gtk {

GdkPixbuf* pixbuf_from_image(const Image& image) {
  if (!has_rgba_size(image)) return nullptr;
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
                                                static_cast<int>(image.width),
                                                static_cast<int>(image.height),
                                                static_cast<int>(image.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace talvane::shell::gtk
