#pragma once

// Display scaling. The process draws for each monitor's scale itself, as
// its manifest declares (icons/talvane.manifest: per-monitor v2, per-monitor
// where v2 is unknown), so that text stays sharp at 125 % or 150 % instead
// of being stretched as a bitmap by Windows. The calls are looked up at run
// time: where the system lacks them, everything here answers as at 96 DPI.

#include <windows.h>

#include "shell/tray.h"

namespace talvane::shell::win32 {

inline constexpr UINT default_dpi = 96;

// The DPI of the monitor `window` is on.
UINT window_dpi(HWND window);

// The outer size of a window of `style` whose client area is `inner`
// logical pixels, at `dpi`.
SIZE outer_size(const LogicalSize& inner, DWORD style, UINT dpi);

// GetSystemMetrics at `dpi`.
int system_metric(int index, UINT dpi);

}  // namespace talvane::shell::win32
