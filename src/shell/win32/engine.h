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
// its profile in `user_data_folder`, which is created here when missing,
// its browser started with `browser_arguments` (command-line switches, none
// when empty). `runtime_missing` tells whether it failed because no runtime
// is installed, the one cause that the user mends by installing it.
Result<ComPtr<ICoreWebView2Environment>> create_environment(const std::wstring& user_data_folder,
                                                            const std::wstring& browser_arguments,
                                                            bool& runtime_missing);

// A controller whose web view fills part of `parent`, as the caller sets it.
Result<ComPtr<ICoreWebView2Controller>> create_controller(ICoreWebView2Environment& environment,
                                                          HWND parent);

enum class Wait { done, timed_out, exit_requested };

// Runs this thread's messages until `done` holds or `limit_ms` have passed.
// A quit message, which is how the application's exit reaches the loop,
// ends the wait at once and is posted again for the main loop: nothing
// holds an exit back, however long the engine takes.
Wait run_messages_until(const std::function<bool()>& done, DWORD limit_ms);

}  // namespace talvane::shell::win32
