#include "os/win32/command_line.h"

namespace talvane::os::win32 {
namespace {

void append_argument(std::wstring& line, std::wstring_view argument) {
  const bool quoted = argument.empty() || argument.find_first_of(L" \t") != std::wstring_view::npos;
  if (quoted) line += L'"';
  // Backslashes are literal except in a run that ends at a quote, where each
  // pair stands for one; so the run is doubled there and the quote escaped.
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
    } else {
      if (c == L'"') line.append(backslashes + 1, L'\\');
      backslashes = 0;
    }
    line += c;
  }
  if (quoted) {
    line.append(backslashes, L'\\');
    line += L'"';
  }
}

}  // namespace

std::wstring command_line(std::wstring_view program, const std::vector<std::wstring>& arguments) {
  // The program name ends at the next quote, with no escapes: a path cannot
  // hold a quote, and a space in it must not split it.
  std::wstring line = L"\"";
  line += program;
  line += L'"';
  for (const auto& argument : arguments) {
    line += L' ';
    append_argument(line, argument);
  }
  return line;
}

}  // namespace talvane::os::win32
