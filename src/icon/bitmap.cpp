#include "icon/bitmap.h"

#include <cstddef>
#include <limits>

namespace talvane::icon {
namespace {

using Bytes = std::span<const std::uint8_t>;

bool every_alpha_is_zero(Bytes bgra) {
  for (std::size_t i = 3; i < bgra.size(); i += 4)
    if (bgra[i] != 0) return false;
  return true;
}

bool mask_bit_set(Bytes row, std::size_t x) {
  return (row[x / 8] & (0x80u >> (x % 8))) != 0;
}

}  // namespace

std::uint64_t mask_row_bytes(std::uint64_t width) { return (width + 31) / 32 * 4; }

std::optional<Image> image_from_bgra(std::uint32_t width, std::uint32_t height, Bytes bgra,
                                     Bytes and_mask, RowOrder order) {
  if (width == 0 || height == 0) return std::nullopt;
  const std::uint64_t colour_stride = std::uint64_t{width} * 4;
  const std::uint64_t mask_stride = mask_row_bytes(width);
  if (colour_stride > std::numeric_limits<std::size_t>::max() / height ||
      bgra.size() < colour_stride * height || and_mask.size() < mask_stride * height)
    return std::nullopt;
  bgra = bgra.first(static_cast<std::size_t>(colour_stride * height));
  const bool alpha_from_mask = every_alpha_is_zero(bgra);

  Image image{width, height, std::vector<std::uint8_t>(bgra.size())};
  for (std::size_t y = 0; y < height; ++y) {
    const std::size_t source_row = order == RowOrder::bottom_up ? height - 1 - y : y;
    Bytes colour_row = bgra.subspan(source_row * colour_stride, colour_stride);
    Bytes mask_row = and_mask.subspan(source_row * mask_stride, mask_stride);
    std::uint8_t* out = image.rgba.data() + y * colour_stride;
    for (std::size_t x = 0; x < width; ++x, out += 4) {
      const std::uint8_t* in = colour_row.data() + 4 * x;
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      out[3] = alpha_from_mask ? (mask_bit_set(mask_row, x) ? 0 : 255) : in[3];
    }
  }
  return image;
}

}  // namespace talvane::icon
