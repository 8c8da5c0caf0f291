#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "common/image.h"

namespace talvane::shell::gtk {

// A new pixbuf holding a copy of `image`, or nullptr when the image's size
// and pixel data do not agree.
GdkPixbuf* pixbuf_from_image(const Image& image);

}  // namespace talvane::shell::gtk
