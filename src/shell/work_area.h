#pragma once

namespace talvane::shell {

// Pixels of the kind the backend places windows in: device pixels on
// Windows, GDK's application pixels on Linux.
struct PixelSize {
  int width = 0;
  int height = 0;
};

struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Where a window that asks for `wanted` first goes on a monitor whose work
// area (the screen less its taskbar and panels) is `work_area`: no wider or
// taller than it, centred in it. A size asked for in logical pixels can
// exceed a small or highly scaled screen, and the system would then let the
// window run past the bottom, under the taskbar.
PixelRect fit_into(PixelSize wanted, PixelRect work_area);

// Where a window goes when its monitor's scale changes, or it is dragged to
// a monitor of another scale, and the system suggests `suggested`: its size
// at the new scale, placed about the pointer. The size is kept within
// `work_area`, the work area of the monitor it goes to; the place is the
// system's, so that a window being dragged stays under the pointer.
PixelRect fit_rescaled(PixelRect suggested, PixelRect work_area);

// The least size a window may be resized to: `least`, but never beyond the
// work area, or the window could not be fitted at all.
PixelSize least_within(PixelSize least, PixelRect work_area);

}  // namespace talvane::shell
