#include "shell/work_area.h"

#include <algorithm>

namespace talvane::shell {

// An empty work area, as a system may report for a monitor it does not
// know, constrains nothing.
PixelRect fit_into(PixelSize wanted, PixelRect work_area) {
  if (work_area.width <= 0 || work_area.height <= 0)
    return {work_area.x, work_area.y, wanted.width, wanted.height};
  const PixelSize fitted = least_within(wanted, work_area);
  return {work_area.x + (work_area.width - fitted.width) / 2,
          work_area.y + (work_area.height - fitted.height) / 2, fitted.width, fitted.height};
}

PixelRect fit_rescaled(PixelRect suggested, PixelRect work_area) {
  const PixelSize fitted = least_within({suggested.width, suggested.height}, work_area);
  return {suggested.x, suggested.y, fitted.width, fitted.height};
}

PixelSize least_within(PixelSize least, PixelRect work_area) {
  if (work_area.width <= 0 || work_area.height <= 0) return least;
  return {std::min(least.width, work_area.width), std::min(least.height, work_area.height)};
}

}  // namespace talvane::shell
