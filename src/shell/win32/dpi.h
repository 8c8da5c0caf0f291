#pragma once

// Display scaling. The process draws for each monitor's scale itself
// (per-monitor awareness v2), so that text stays sharp at 125 % or 150 %
// instead of being stretched as a bitmap by Windows. The calls are looked up
// at run time: where the system lacks them, the process stays unaware, and
// everything here answers as at 96 DPI, which Windows then scales.

#include <windows.h>

#include "shell/tray.h"

namespace talvane::shell::win32 {

inline constexpr UINT default_dpi = 96;

// Before the process makes its first window.
void become_dpi_aware();

// The DPI of the monitor `window` is on.
UINT window_dpi(HWND window);

// The outer size of a window of `style` whose client area is `inner`
// logical pixels, at `dpi`.
SIZE outer_size(const LogicalSize& inner, DWORD style, UINT dpi);

// GetSystemMetrics at `dpi`.
int system_metric(int index, UINT dpi);

}  // namespace talvane::shell::win32
