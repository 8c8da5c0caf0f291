#include "url/idna.h"

#include <windows.h>

#include <climits>

namespace talvane::url {
namespace {

std::optional<std::wstring> to_utf16(std::string_view text) {
  if (text.size() > INT_MAX) return std::nullopt;
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
  return wide;
}

}  // namespace

// Windows' own IDNA conversion (IDNA2008 with the UTS #46 mapping since
// Windows 8). Its flags cannot switch CheckBidi or CheckJoiners, nor turn
// off the DNS length checks, so long labels and empty labels fail here
// where the URL Standard lets them through.
std::optional<std::string> unicode_to_ascii(std::string_view domain) {
  const std::optional<std::wstring> wide = to_utf16(domain);
  if (!wide) return std::nullopt;
  const int size = static_cast<int>(wide->size());
  const int length = IdnToAscii(IDN_ALLOW_UNASSIGNED, wide->data(), size, nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring ascii(static_cast<std::size_t>(length), L'\0');
  if (IdnToAscii(IDN_ALLOW_UNASSIGNED, wide->data(), size, ascii.data(), length) != length) {
    return std::nullopt;
  }
  // The output is ASCII by definition of the conversion.
  std::string output;
  output.reserve(ascii.size());
  for (wchar_t c : ascii) {
    if (c > 0x7F) return std::nullopt;
    output.push_back(static_cast<char>(c));
  }
  return output;
}

}  // namespace talvane::url
