#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace talvane {

// An RGBA image, 8 bits per channel, rows from top to bottom.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Whether `image` has a pixel at all and four bytes for each, with sides
// short enough that a row's bytes count in an int, as the toolkits count them.
inline bool has_rgba_size(const Image& image) {
  constexpr std::uint32_t largest = std::numeric_limits<int>::max() / 4;
  return image.width != 0 && image.height != 0 && image.width <= largest &&
         image.height <= largest && image.rgba.size() == std::size_t{image.width} * image.height * 4;
}

}  // namespace talvane
