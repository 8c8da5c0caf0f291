#pragma once

// What every Win32 part of the program needs alike: text between UTF-8 and
// UTF-16, the system's text for an error, and window classes.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace talvane::os::win32 {

// UTF-8 to UTF-16; nothing when `text` is not valid UTF-8.
std::optional<std::wstring> widen(std::string_view text);

// UTF-16 to UTF-8; nothing when `text` holds an unpaired surrogate.
std::optional<std::string> narrow(std::wstring_view text);

// The system's message for `code` without its trailing white space, then
// " (os error N)".
std::string error_text(DWORD code);

// The system's text for `result`, then its number, e.g. "The system cannot
// find the file specified. (HRESULT 0x80070002)".
std::string hresult_text(HRESULT result);

// The number alone, "HRESULT 0x80070002".
std::string hresult_number(HRESULT result);

// Registers a window class of this executable (cbSize and hInstance are
// filled in here). A class of that name registered before, by an earlier
// window of the same kind, counts as registered.
Status register_window_class(WNDCLASSEXW registration);

}  // namespace talvane::os::win32
