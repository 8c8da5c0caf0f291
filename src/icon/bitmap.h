#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "common/image.h"

namespace talvane::icon {

enum class RowOrder { top_down, bottom_up };

// The bytes of one row of a 1-bit mask, which rows pad to a multiple of four.
std::uint64_t mask_row_bytes(std::uint64_t width);

// Turns 32-bit BGRA colour rows and the 1-bit AND mask (rows padded to four
// bytes, in the same order as the colour rows) into RGBA rows from top to
// bottom. When every alpha byte is 0 the image was made without alpha, and
// the mask gives the transparency: opaque where its bit is clear. Nothing
// when either buffer is too short for `width` x `height`.
std::optional<Image> image_from_bgra(std::uint32_t width, std::uint32_t height,
                                     std::span<const std::uint8_t> bgra,
                                     std::span<const std::uint8_t> and_mask, RowOrder order);

}  // namespace talvane::icon
