#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace talvane::os::win32 {

// UTF-8 to UTF-16; nothing when `text` is not valid UTF-8.
std::optional<std::wstring> widen(std::string_view text);

// UTF-16 to UTF-8; nothing when `text` holds an unpaired surrogate.
std::optional<std::string> narrow(std::wstring_view text);

// The system's message for `code` without its trailing white space, then
// " (os error N)".
std::string error_text(DWORD code);

}  // namespace talvane::os::win32
