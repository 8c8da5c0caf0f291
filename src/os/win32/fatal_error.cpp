#include <windows.h>

#include "common/standard_error.h"
#include "os/desktop.h"
#include "os/win32/helpers.h"

namespace talvane::os {

namespace {

// Paragraphs apart, so that the address stands on a line of its own.
std::string box_text(const FatalReport& report) {
  std::string text = report.summary + "\n\n";
  if (report.download_page) text += *report.download_page + "\n\nOpen the download page now?\n\n";
  return text + report.detail;
}

}  // namespace

// The standard error stream as well, for a start from a console and for the
// tests; the box is what a start from the Start menu shows.
void report_fatal_error(const std::string& title, const FatalReport& report) {
  say_on_standard_error(report.detail);
  const std::wstring caption = win32::widen(title).value_or(L"");
  const std::wstring text = win32::widen(box_text(report)).value_or(L"");
  // A box that asks a question carries the warning icon, as Windows'
  // guidelines have it; the error icon is for a box that only tells.
  const UINT style = report.download_page ? MB_YESNO | MB_ICONWARNING : MB_OK | MB_ICONERROR;
  const int answer = MessageBoxW(nullptr, text.c_str(), caption.c_str(), style | MB_SETFOREGROUND);
  if (answer == IDYES && report.download_page) ignore_failure(open_in_browser(*report.download_page));
}

}  // namespace talvane::os
