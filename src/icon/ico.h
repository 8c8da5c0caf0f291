#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "common/image.h"
#include "icon/bitmap.h"

namespace talvane::icon {

// The `size` x `size` image of an .ico file, decoded from its uncompressed
// 32-bit bitmap. Nothing when the file is malformed, has no image of that
// size, or stores it in another form (PNG, palette, bit fields).
std::optional<Image> decode_ico(std::span<const std::uint8_t> file, std::uint32_t size);

}  // namespace talvane::icon
