#include "shell/win32/hresult.h"

#include <cstdio>
#include <cwctype>

#include "os/win32/text.h"

namespace talvane::shell::win32 {

std::string hresult_text(HRESULT result) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::wstring message(buffer ? buffer : L"", length);
  if (buffer) LocalFree(buffer);
  while (!message.empty() && iswspace(message.back())) message.pop_back();
  char number[32];
  std::snprintf(number, sizeof number, "HRESULT 0x%08lX", static_cast<unsigned long>(result));
  const std::string text = os::win32::narrow(message).value_or("");
  return text.empty() ? number : text + " (" + number + ")";
}

}  // namespace talvane::shell::win32
