#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace talvane::os::win32 {

// A command line that the C runtime's argument parser (and
// CommandLineToArgvW) splits back into exactly `program` and `arguments`.
std::wstring command_line(std::wstring_view program, const std::vector<std::wstring>& arguments);

}  // namespace talvane::os::win32
