#include <windows.h>

#include <cstdio>

#include "os/desktop.h"
#include "os/win32/helpers.h"

namespace talvane::os {

// The standard error stream as well, for a start from a console and for the
// tests; the box is what a start from the Start menu shows.
void report_fatal_error(const std::string& title, const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  const std::wstring caption = win32::widen(title).value_or(L"");
  const std::wstring text = win32::widen(message).value_or(L"");
  MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace talvane::os
