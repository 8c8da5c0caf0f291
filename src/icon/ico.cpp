#include "icon/ico.h"

#include <cstddef>

namespace talvane::icon {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::size_t directory_header_size = 6;
constexpr std::size_t directory_entry_size = 16;
constexpr std::uint32_t bitmap_info_header_size = 40;
constexpr std::uint32_t largest_icon_side = 256;
constexpr std::uint32_t uncompressed = 0;

// `length` bytes at `offset`, or nothing when they are not all inside.
std::optional<Bytes> slice(Bytes bytes, std::uint64_t offset, std::uint64_t length) {
  if (offset > bytes.size() || length > bytes.size() - offset) return std::nullopt;
  return bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

std::optional<std::uint32_t> read_le(Bytes bytes, std::size_t offset, std::size_t width) {
  auto field = slice(bytes, offset, width);
  if (!field) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = value << 8 | (*field)[i];
  return value;
}

std::optional<std::uint32_t> read_u16(Bytes bytes, std::size_t offset) {
  return read_le(bytes, offset, 2);
}

std::optional<std::uint32_t> read_u32(Bytes bytes, std::size_t offset) {
  return read_le(bytes, offset, 4);
}

// A bitmap stored in an icon: its header, the colour rows bottom-up and the
// mask, with the height counting both.
std::optional<Image> decode_icon_bitmap(Bytes bitmap, std::uint32_t size) {
  if (bitmap.size() < bitmap_info_header_size) return std::nullopt;
  const std::uint32_t header_size = *read_u32(bitmap, 0);
  if (header_size < bitmap_info_header_size || *read_u32(bitmap, 4) != size ||
      *read_u32(bitmap, 8) != 2 * size || *read_u16(bitmap, 12) != 1 ||
      *read_u16(bitmap, 14) != 32 || *read_u32(bitmap, 16) != uncompressed)
    return std::nullopt;
  const std::uint64_t colour_bytes = std::uint64_t{size} * size * 4;
  auto colour = slice(bitmap, header_size, colour_bytes);
  auto mask = slice(bitmap, std::uint64_t{header_size} + colour_bytes, mask_row_bytes(size) * size);
  if (!colour || !mask) return std::nullopt;
  return image_from_bgra(size, size, *colour, *mask, RowOrder::bottom_up);
}

std::uint32_t entry_side(std::uint8_t stored) { return stored == 0 ? largest_icon_side : stored; }

}  // namespace

std::optional<Image> decode_ico(Bytes file, std::uint32_t size) {
  auto reserved = read_u16(file, 0);
  auto type = read_u16(file, 2);
  auto count = read_u16(file, 4);
  if (!count || *reserved != 0 || *type != 1 || size == 0 || size > largest_icon_side)
    return std::nullopt;
  for (std::size_t index = 0; index < *count; ++index) {
    auto entry = slice(file, directory_header_size + directory_entry_size * index,
                       directory_entry_size);
    if (!entry) return std::nullopt;
    if (entry_side((*entry)[0]) != size || entry_side((*entry)[1]) != size) continue;
    auto bitmap = slice(file, *read_u32(*entry, 12), *read_u32(*entry, 8));
    if (!bitmap) continue;
    // A file may carry several depths of one size; the first 32-bit one wins.
    if (auto image = decode_icon_bitmap(*bitmap, size)) return image;
  }
  return std::nullopt;
}

}  // namespace talvane::icon
