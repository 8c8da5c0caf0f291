/*
 * Hands web and mail addresses to their registered handlers, and turns the application's icon into
 * an Image. For the icon, a handle is loaded at the system's large-icon size, GDI copies its
 * colour and mask bitmaps out as rows of bytes, and both go to the icon code to be combined. Small
 * owner classes release the GDI objects on every return path.
 */
#include "os/desktop.h"

#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "icon/ico.h"
#include "os/win32/icon_image.h"
#include "os/win32/helpers.h"
#include "os/win32/resource_ids.h"

namespace talvane::os {

namespace {

Status open_with_class(const std::string& address, const wchar_t* handler_class) {
  const auto target = win32::widen(address);
  if (!target) return Error{win32::error_text(ERROR_NO_UNICODE_TRANSLATION)};
  SHELLEXECUTEINFOW execute{};
  execute.cbSize = sizeof execute;
  // The class (http, mailto) sends any text to that class's handler, so that
  // an address can never open a local file or start a program. No error
  // dialog: a failure here is not shown to the user.
  execute.fMask = SEE_MASK_CLASSNAME | SEE_MASK_FLAG_NO_UI;
  execute.lpVerb = L"open";
  execute.lpFile = target->c_str();
  execute.lpClass = handler_class;
  execute.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&execute)) return Error{win32::error_text(GetLastError())};
  return {};
}

}  // namespace

Status open_in_browser(const std::string& address) { return open_with_class(address, L"http"); }

Status open_mail_address(const std::string& address) { return open_with_class(address, L"mailto"); }

namespace win32 {
namespace {

// The screen's device context, which GetDIBits needs for its conversion. It comes from GetDC, so
// it must go back through ReleaseDC.
class ScreenContext {
 public:
  ScreenContext() : context_(GetDC(nullptr)) {}
  ScreenContext(const ScreenContext&) = delete;
  ScreenContext& operator=(const ScreenContext&) = delete;
  ~ScreenContext() {
    if (context_) ReleaseDC(nullptr, context_);
  }
  HDC get() const { return context_; }

 private:
  HDC context_;
};

// GetIconInfo creates new bitmaps that its caller must delete; the icon itself stays intact. After
// a failed call there is nothing to delete.
class IconBitmaps {
 public:
  explicit IconBitmaps(HICON icon) { valid_ = GetIconInfo(icon, &info_) != 0; }
  IconBitmaps(const IconBitmaps&) = delete;
  IconBitmaps& operator=(const IconBitmaps&) = delete;
  ~IconBitmaps() {
    if (!valid_) return;
    if (info_.hbmColor) DeleteObject(info_.hbmColor);
    if (info_.hbmMask) DeleteObject(info_.hbmMask);
  }
  // Monochrome icons have no colour bitmap; they are not ours.
  bool has_colour() const { return valid_ && info_.hbmColor && info_.hbmMask; }
  HBITMAP colour() const { return info_.hbmColor; }
  HBITMAP mask() const { return info_.hbmMask; }

 private:
  ICONINFO info_{};
  bool valid_ = false;
};

// The bitmap's rows from top to bottom, each padded to four bytes.
std::optional<std::vector<std::uint8_t>> read_rows(HDC context, HBITMAP bitmap, LONG width,
                                                   LONG height, WORD bits_per_pixel) {
  // For a one-bit bitmap GetDIBits also writes a colour table of two entries behind the header, so
  // room for it must follow directly.
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD palette[2];
  } info{};
  info.header.biSize = sizeof info.header;
  info.header.biWidth = width;
  // A negative height asks for the top row first; a positive one would give the rows bottom up and
  // contradict the RowOrder::top_down passed on later.
  info.header.biHeight = -height;
  info.header.biPlanes = 1;
  info.header.biBitCount = bits_per_pixel;
  info.header.biCompression = BI_RGB;
  // Rounds each row up to whole 32-bit units: at one bit per pixel, 32 pixels take 4 bytes and 33
  // take 8.
  const std::size_t row_bytes = (static_cast<std::size_t>(width) * bits_per_pixel + 31) / 32 * 4;
  std::vector<std::uint8_t> rows(row_bytes * static_cast<std::size_t>(height));
  if (GetDIBits(context, bitmap, 0, static_cast<UINT>(height), rows.data(),
                reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS) != height) {
    return std::nullopt;
  }
  return rows;
}

}  // namespace

std::optional<Image> icon_image(HICON icon) {
  IconBitmaps bitmaps(icon);
  if (!bitmaps.has_colour()) return std::nullopt;
  BITMAP colour{};
  if (!GetObjectW(bitmaps.colour(), sizeof colour, &colour) || colour.bmWidth <= 0 ||
      colour.bmHeight <= 0) {
    return std::nullopt;
  }
  ScreenContext context;
  if (!context.get()) return std::nullopt;
  const auto bgra = read_rows(context.get(), bitmaps.colour(), colour.bmWidth, colour.bmHeight, 32);
  // The mask is read at the colour bitmap's size. That holds only because has_colour has ruled out
  // monochrome icons, whose mask is twice the icon's height.
  const auto mask = read_rows(context.get(), bitmaps.mask(), colour.bmWidth, colour.bmHeight, 1);
  if (!bgra || !mask) return std::nullopt;
  return icon::image_from_bgra(static_cast<std::uint32_t>(colour.bmWidth),
                               static_cast<std::uint32_t>(colour.bmHeight), *bgra, *mask,
                               icon::RowOrder::top_down);
}

}  // namespace win32

std::optional<Image> default_window_icon() {
  HANDLE icon = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(TALVANE_APPLICATION_ICON),
                           IMAGE_ICON, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0);
  if (!icon) return std::nullopt;
  auto image = win32::icon_image(static_cast<HICON>(icon));
  // Loaded without LR_SHARED, the icon is this function's to destroy, but only after icon_image
  // has read it.
  DestroyIcon(static_cast<HICON>(icon));
  return image;
}

}  // namespace talvane::os
