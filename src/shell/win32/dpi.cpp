#include "shell/win32/dpi.h"

#include <cmath>

namespace talvane::shell::win32 {
namespace {

struct ScalingCalls {
  decltype(&GetDpiForWindow) window_dpi = nullptr;
  decltype(&AdjustWindowRectExForDpi) adjust_rect = nullptr;
  decltype(&GetSystemMetricsForDpi) metric = nullptr;
};

template <class Function>
Function lookup(HMODULE user32, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name)));
}

const ScalingCalls& calls() {
  static const ScalingCalls found = [] {
    ScalingCalls calls;
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (!user32) return calls;
    calls.window_dpi = lookup<decltype(calls.window_dpi)>(user32, "GetDpiForWindow");
    calls.adjust_rect = lookup<decltype(calls.adjust_rect)>(user32, "AdjustWindowRectExForDpi");
    calls.metric = lookup<decltype(calls.metric)>(user32, "GetSystemMetricsForDpi");
    return calls;
  }();
  return found;
}

LONG device_pixels(double logical, UINT dpi) {
  return static_cast<LONG>(std::lround(logical * dpi / default_dpi));
}

}  // namespace

UINT window_dpi(HWND window) {
  const UINT dpi = calls().window_dpi ? calls().window_dpi(window) : 0;
  return dpi ? dpi : default_dpi;
}

SIZE outer_size(const LogicalSize& inner, DWORD style, UINT dpi) {
  RECT rect{0, 0, device_pixels(inner.width, dpi), device_pixels(inner.height, dpi)};
  if (calls().adjust_rect)
    calls().adjust_rect(&rect, style, FALSE, 0, dpi);
  else
    AdjustWindowRectEx(&rect, style, FALSE, 0);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

int system_metric(int index, UINT dpi) {
  return calls().metric ? calls().metric(index, dpi) : GetSystemMetrics(index);
}

}  // namespace talvane::shell::win32
