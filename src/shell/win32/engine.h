#pragma once

// Reaching the WebView2 engine: its loader from the application's own
// folder, the environment and a controller per window, each awaited on the
// main thread.

#include <windows.h>

#include <functional>
#include <string>

#include "WebView2.h"
#include "common/result.h"
#include "shell/win32/com.h"

namespace talvane::shell::win32 {

// The environment of the installed runtime (no browser folder of our own),
// its profile in `user_data_folder`, which is created here when missing.
Result<ComPtr<ICoreWebView2Environment>> create_environment(const std::wstring& user_data_folder);

// A controller whose web view fills part of `parent`, as the caller sets it.
Result<ComPtr<ICoreWebView2Controller>> create_controller(ICoreWebView2Environment& environment,
                                                          HWND parent);

// Runs this thread's messages until `done` holds or `limit_ms` have passed;
// false on the time limit. A quit message seen meanwhile is posted again
// for the main loop.
bool run_messages_until(const std::function<bool()>& done, DWORD limit_ms);

}  // namespace talvane::shell::win32
