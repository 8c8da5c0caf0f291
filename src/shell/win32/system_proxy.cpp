#include "shell/win32/system_proxy.h"

#include <windows.h>
#include <winhttp.h>

#include "os/win32/helpers.h"

namespace talvane::shell::win32 {
namespace {

// The system's copy, freed here; text that is not UTF-16 counts as none.
std::string take_global_string(LPWSTR text) {
  if (!text) return {};
  std::string copy = os::win32::narrow(text).value_or("");
  GlobalFree(text);
  return copy;
}

}  // namespace

SystemProxy read_system_proxy() {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return {};
  SystemProxy proxy;
  proxy.auto_detect = config.fAutoDetect != FALSE;
  proxy.setup_script = take_global_string(config.lpszAutoConfigUrl);
  proxy.proxy = take_global_string(config.lpszProxy);
  proxy.bypass = take_global_string(config.lpszProxyBypass);
  return proxy;
}

}  // namespace talvane::shell::win32
