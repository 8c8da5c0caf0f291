// Decodes arbitrary files as icons, for each side an icon can have: a decoded
// image must have exactly the side asked for and four bytes per pixel.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "icon/ico.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  for (std::uint32_t side : {1u, 16u, 32u, 48u, 255u, 256u}) {
    const auto image = talvane::icon::decode_ico(file, side);
    if (image && (image->width != side || image->height != side ||
                  image->rgba.size() != std::size_t{side} * side * 4))
      std::abort();
  }
  return 0;
}
