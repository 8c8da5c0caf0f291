#pragma once

#include "shell/proxy_settings.h"

namespace talvane::shell::win32 {

// The user's proxy setting (WinHttpGetIEProxyConfigForCurrentUser): none
// when it cannot be read.
SystemProxy read_system_proxy();

}  // namespace talvane::shell::win32
