#pragma once

#include <windows.h>

#include <string>

namespace talvane::shell::win32 {

// The system's text for `result`, then its number, e.g. "The system cannot
// find the file specified. (HRESULT 0x80070002)".
std::string hresult_text(HRESULT result);

}  // namespace talvane::shell::win32
