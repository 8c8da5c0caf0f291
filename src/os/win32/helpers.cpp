#include "os/win32/helpers.h"

#include <climits>
#include <cstdio>

namespace talvane::os::win32 {

std::optional<std::wstring> widen(std::string_view text) {
  if (text.empty()) return std::wstring();
  if (text.size() > INT_MAX) return std::nullopt;
  const int length = static_cast<int>(text.size());
  const int wide_length =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (wide_length <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(),
                          wide_length) != wide_length) {
    return std::nullopt;
  }
  return wide;
}

std::optional<std::string> narrow(std::wstring_view text) {
  if (text.empty()) return std::string();
  if (text.size() > INT_MAX) return std::nullopt;
  const int length = static_cast<int>(text.size());
  const int narrow_length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length,
                                                nullptr, 0, nullptr, nullptr);
  if (narrow_length <= 0) return std::nullopt;
  std::string narrowed(static_cast<std::size_t>(narrow_length), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, narrowed.data(),
                          narrow_length, nullptr, nullptr) != narrow_length) {
    return std::nullopt;
  }
  return narrowed;
}

namespace {

// The system's message for `code`, without its trailing white space; empty
// where the system has none.
std::string system_message(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return {};
  std::wstring message(buffer, length);
  LocalFree(buffer);
  const auto end = message.find_last_not_of(L" \t\r\n");
  message.erase(end == std::wstring::npos ? 0 : end + 1);
  return narrow(message).value_or(std::string());
}

}  // namespace

std::string error_text(DWORD code) {
  std::string message = system_message(code);
  // Some codes have no text; the number alone would read as a broken message.
  if (message.empty()) message = "Unknown error";
  return message + " (os error " + std::to_string(code) + ")";
}

std::string hresult_number(HRESULT result) {
  char number[32];
  std::snprintf(number, sizeof number, "HRESULT 0x%08lX", static_cast<unsigned long>(result));
  return number;
}

std::string hresult_text(HRESULT result) {
  const std::string number = hresult_number(result);
  const std::string text = system_message(static_cast<DWORD>(result));
  return text.empty() ? number : text + " (" + number + ")";
}

Status register_window_class(WNDCLASSEXW registration) {
  registration.cbSize = sizeof registration;
  registration.hInstance = GetModuleHandleW(nullptr);
  if (RegisterClassExW(&registration) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) return {};
  return Error{error_text(GetLastError())};
}

}  // namespace talvane::os::win32
