#pragma once

#include <windows.h>

#include <optional>

#include "common/image.h"

namespace talvane::os::win32 {

// The pixels of `icon` as RGBA; an icon whose every alpha is 0 takes its
// transparency from its mask. Nothing when the bitmaps cannot be read.
std::optional<Image> icon_image(HICON icon);

}  // namespace talvane::os::win32
