#include "shell/win32/tray.h"

#include <windows.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "config/facts.h"
#include "os/win32/helpers.h"
#include "os/win32/resource_ids.h"
#include "shell/win32/dpi.h"

namespace talvane::shell::win32 {

using os::win32::hresult_text;

namespace {

// The installer finds a running Talvane by this class and sends it WM_CLOSE
// (packaging/windows/NSIS.template.in).
constexpr const wchar_t* window_class = facts::tray_window_class;
constexpr UINT callback_message = WM_APP + 1;
constexpr UINT icon_id = 1;

UINT taskbar_created() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  return message;
}

// A menu text as it stands: '&' would otherwise mark a mnemonic. An
// accelerator goes after a tab, where Windows right-aligns it.
std::optional<std::wstring> menu_text(const MenuItem& item) {
  auto text = os::win32::widen(item.text);
  if (!text) return std::nullopt;
  std::wstring shown;
  for (wchar_t c : *text) {
    if (c == L'&') shown += L'&';
    shown += c;
  }
  if (item.accelerator) {
    const auto accelerator = os::win32::widen(*item.accelerator);
    if (!accelerator) return std::nullopt;
    shown += L'\t' + *accelerator;
  }
  return shown;
}

// Explorer takes a while at login: an icon it did not take is tried again
// after 1 s, then after twice the pause before, for two minutes in all.
constexpr UINT retry_timer = 1;
constexpr UINT first_retry_ms = 1000;
constexpr UINT retry_period_ms = 120'000;

class NotifyIcon final : public TrayBackend {
 public:
  NotifyIcon(const TrayIconConfig& config, TraySink& sink, std::shared_ptr<TrayWindow> window)
      : config_(config), sink_(sink), window_(std::move(window)) {}
  ~NotifyIcon() override;
  NotifyIcon(const NotifyIcon&) = delete;
  NotifyIcon& operator=(const NotifyIcon&) = delete;

  Status create();
  void open_menu() override;

  std::optional<LRESULT> on_message(UINT message, WPARAM w, LPARAM l);

 private:
  void on_callback(UINT event, POINT anchor);
  void on_command(UINT command);
  void on_taskbar_created();
  void on_retry_timer();
  void rescale(UINT dpi);
  Status build_menu();
  NOTIFYICONDATAW icon_data() const;
  void load_icon(UINT dpi);
  bool notify(DWORD message);
  bool show_again();
  void report_shown(bool shown);
  void retry_later();
  void deliver(TrayEvent::Kind kind, MouseButton button, ButtonState state, POINT anchor);

  HWND window() const { return window_->handle(); }

  const TrayIconConfig& config_;
  TraySink& sink_;
  const std::shared_ptr<TrayWindow> window_;
  HMENU menu_ = nullptr;
  HICON icon_ = nullptr;
  UINT icon_dpi_ = 0;  // the scale icon_ was loaded at
  bool shown_ = false;
  UINT next_retry_ms_ = first_retry_ms;
  UINT retried_ms_ = 0;  // of the current retry period
  POINT anchor_{};  // of the event being delivered
};

std::optional<LRESULT> NotifyIcon::on_message(UINT message, WPARAM w, LPARAM l) {
  if (message == callback_message) {
    // Version 4: the event in the low word of lParam, the icon's id in its
    // high word, the anchor point in wParam.
    if (HIWORD(l) == icon_id) on_callback(LOWORD(l), POINT{GET_X_LPARAM(w), GET_Y_LPARAM(w)});
    return 0;
  }
  if (message == WM_COMMAND && HIWORD(w) == 0) {
    on_command(LOWORD(w));
    return 0;
  }
  if (message == WM_TIMER && w == retry_timer) {
    on_retry_timer();
    return 0;
  }
  if (message == taskbar_created()) {
    on_taskbar_created();
    return 0;
  }
  // The scale of the primary monitor, where the notification area is, or
  // the displays changed: the icon is made anew at its size there.
  if (message == WM_DPICHANGED) {
    rescale(LOWORD(w));
    return 0;
  }
  if (message == WM_DISPLAYCHANGE) rescale(window_dpi(window()));
  return std::nullopt;
}

Status NotifyIcon::create() {
  if (auto menu = build_menu(); !menu) return menu;
  window_->serve([this](UINT message, WPARAM w, LPARAM l) { return on_message(message, w, l); });
  load_icon(window_dpi(window()));
  if (notify(NIM_ADD))
    report_shown(true);
  else
    retry_later();
  return {};
}

// Deleted whether or not the icon was known to be shown: an add that timed
// out may still have reached Explorer.
NotifyIcon::~NotifyIcon() {
  KillTimer(window(), retry_timer);
  NOTIFYICONDATAW data = icon_data();
  Shell_NotifyIconW(NIM_DELETE, &data);
  window_->serve(nullptr);
  if (menu_) DestroyMenu(menu_);
  if (icon_) DestroyIcon(icon_);
}

// The application's icon at the small-icon size of `dpi`, the size the
// notification area draws at that scale; none when the application has no
// icon. One that cannot be loaded leaves the one before.
void NotifyIcon::load_icon(UINT dpi) {
  if (!config_.icon) return;
  HICON loaded = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(TALVANE_APPLICATION_ICON),
                                               IMAGE_ICON, system_metric(SM_CXSMICON, dpi),
                                               system_metric(SM_CYSMICON, dpi), 0));
  if (!loaded) return;
  if (icon_) DestroyIcon(icon_);
  icon_ = loaded;
  icon_dpi_ = dpi;
}

// Shown icons take the new image at once; one not shown yet takes it when
// it is.
void NotifyIcon::rescale(UINT dpi) {
  if (!config_.icon || dpi == icon_dpi_) return;
  load_icon(dpi);
  if (shown_) notify(NIM_MODIFY);
}

Status NotifyIcon::build_menu() {
  if (config_.menu.empty()) return {};
  auto menu = create_popup_menu(config_.menu);
  if (!menu) return menu.error();
  menu_ = *menu;
  return {};
}

NOTIFYICONDATAW NotifyIcon::icon_data() const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window();
  data.uID = icon_id;
  data.uFlags = NIF_MESSAGE | NIF_TIP | NIF_SHOWTIP | (icon_ ? NIF_ICON : 0);
  data.uCallbackMessage = callback_message;
  data.hIcon = icon_;
  const auto tip = os::win32::widen(config_.tooltip).value_or(L"");
  wcsncpy(data.szTip, tip.c_str(), std::size(data.szTip) - 1);
  return data;
}

// Version 4 is set again with every icon: a new Explorer knows nothing of
// the one before.
bool NotifyIcon::notify(DWORD message) {
  NOTIFYICONDATAW data = icon_data();
  if (!Shell_NotifyIconW(message, &data)) return false;
  data.uVersion = NOTIFYICON_VERSION_4;
  Shell_NotifyIconW(NIM_SETVERSION, &data);
  return true;
}

// An add that ran out of time may have reached Explorer after all, and a
// second add of the same icon fails: the icon is modified first.
bool NotifyIcon::show_again() { return notify(NIM_MODIFY) || notify(NIM_ADD); }

void NotifyIcon::report_shown(bool shown) {
  shown_ = shown;
  if (shown) KillTimer(window(), retry_timer);
  sink_.icon_shown(shown);
}

void NotifyIcon::retry_later() {
  report_shown(false);
  if (retried_ms_ >= retry_period_ms) return;
  const UINT pause = std::min(next_retry_ms_, retry_period_ms - retried_ms_);
  retried_ms_ += pause;
  next_retry_ms_ *= 2;
  SetTimer(window(), retry_timer, pause, nullptr);
}

void NotifyIcon::on_retry_timer() {
  KillTimer(window(), retry_timer);
  if (shown_) return;
  if (show_again())
    report_shown(true);
  else
    retry_later();
}

// A new Explorer has no icon of ours, and may come with a new scale: it is
// shown again at the scale of now, and a failure starts a new period of
// retries.
void NotifyIcon::on_taskbar_created() {
  if (const UINT dpi = window_dpi(window()); dpi != icon_dpi_) load_icon(dpi);
  if (show_again()) {
    report_shown(true);
    return;
  }
  next_retry_ms_ = first_retry_ms;
  retried_ms_ = 0;
  retry_later();
}

void NotifyIcon::on_command(UINT command) {
  if (command >= 1 && command <= config_.menu.size())
    sink_.menu_item_chosen(config_.menu[command - 1].id);
}

void NotifyIcon::deliver(TrayEvent::Kind kind, MouseButton button, ButtonState state, POINT anchor) {
  anchor_ = anchor;
  TrayEvent event;
  event.kind = kind;
  event.button = button;
  event.state = state;
  event.tray_id = config_.id;
  event.position = Position{static_cast<double>(anchor.x), static_cast<double>(anchor.y)};
  sink_.tray_event(event);
}

// Version 4 follows the left button's release with NIN_SELECT, which
// repeats the click, and the right button's with WM_CONTEXTMENU, which is
// also all that Shift+F10 or the menu key send. So the right button's
// release is delivered on WM_CONTEXTMENU alone: the menu opens once, for the
// mouse and the keyboard alike. Enter or Space on the focused icon
// (NIN_KEYSELECT) is the keyboard's left button release.
void NotifyIcon::on_callback(UINT event, POINT anchor) {
  using Kind = TrayEvent::Kind;
  switch (event) {
    case WM_LBUTTONDOWN: deliver(Kind::click, MouseButton::left, ButtonState::down, anchor); break;
    case WM_LBUTTONUP:
    case NIN_KEYSELECT: deliver(Kind::click, MouseButton::left, ButtonState::up, anchor); break;
    case WM_LBUTTONDBLCLK: deliver(Kind::double_click, MouseButton::left, ButtonState::up, anchor); break;
    case WM_RBUTTONDOWN: deliver(Kind::click, MouseButton::right, ButtonState::down, anchor); break;
    case WM_CONTEXTMENU: deliver(Kind::click, MouseButton::right, ButtonState::up, anchor); break;
    case WM_RBUTTONDBLCLK: deliver(Kind::double_click, MouseButton::right, ButtonState::up, anchor); break;
    case WM_MBUTTONDOWN: deliver(Kind::click, MouseButton::middle, ButtonState::down, anchor); break;
    case WM_MBUTTONUP: deliver(Kind::click, MouseButton::middle, ButtonState::up, anchor); break;
    case WM_MBUTTONDBLCLK: deliver(Kind::double_click, MouseButton::middle, ButtonState::up, anchor); break;
    case WM_MOUSEMOVE: deliver(Kind::pointer_move, MouseButton::left, ButtonState::up, anchor); break;
    default: break;
  }
}

// The window is put in front first and WM_NULL posted after, or the menu
// does not close when the user clicks elsewhere.
void NotifyIcon::open_menu() {
  if (!menu_) return;
  SetForegroundWindow(window());
  TrackPopupMenuEx(menu_, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, anchor_.x, anchor_.y, window(), nullptr);
  PostMessageW(window(), WM_NULL, 0, 0);
}

}  // namespace

Result<HMENU> create_popup_menu(const TrayMenu& menu) {
  HMENU popup = CreatePopupMenu();
  if (!popup) return Error{"the tray menu could not be created"};
  UINT command = 1;
  for (const auto& item : menu) {
    const auto text = menu_text(item);
    Status added;
    if (!text)
      added = Error{"the menu text of " + item.id + " is not valid UTF-8"};
    else if (!AppendMenuW(popup, MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED), command++,
                          text->c_str()))
      added = Error{"could not add " + item.id + " to the tray menu: " +
                    hresult_text(HRESULT_FROM_WIN32(GetLastError()))};
    if (!added) {
      DestroyMenu(popup);
      return added.error();
    }
  }
  return popup;
}

Result<std::unique_ptr<TrayWindow>> TrayWindow::create(std::function<void()> on_close) {
  WNDCLASSEXW registration{};
  registration.lpfnWndProc = procedure;
  registration.lpszClassName = window_class;
  if (auto registered = os::win32::register_window_class(registration); !registered)
    return Error{"could not register the tray's window class: " + registered.error().message};
  std::unique_ptr<TrayWindow> made(new TrayWindow(std::move(on_close)));
  // Top-level, though never shown: only top-level windows hear Explorer's
  // TaskbarCreated broadcast and the WM_CLOSE of taskkill.
  made->window_ = CreateWindowExW(0, window_class, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), made.get());
  if (!made->window_)
    return Error{"could not create the tray's window: " +
                 hresult_text(HRESULT_FROM_WIN32(GetLastError()))};
  return made;
}

TrayWindow::~TrayWindow() { DestroyWindow(window_); }

// WM_CLOSE is never the default's, which would destroy the window while the
// process runs on without its icon.
LRESULT CALLBACK TrayWindow::procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE)
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams));
  auto* self = reinterpret_cast<TrayWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, message, w, l);
  if (message == WM_CLOSE) {
    if (self->on_close_) self->on_close_();
    return 0;
  }
  if (message == WM_DESTROY) SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  // A copy: the icon may go while it handles the message (an exit from the
  // menu's loop).
  if (const auto handler = self->handler_)
    if (const auto handled = handler(message, w, l)) return *handled;
  return DefWindowProcW(window, message, w, l);
}

TrayBackendFactory notify_icons(TrayWindowSource windows) {
  return [windows](const TrayIconConfig& config, TraySink& sink) -> Result<std::unique_ptr<TrayBackend>> {
    auto window = windows();
    if (!window) return window.error();
    auto icon = std::make_unique<NotifyIcon>(config, sink, std::move(*window));
    if (auto created = icon->create(); !created) return created.error();
    return std::unique_ptr<TrayBackend>(std::move(icon));
  };
}

}  // namespace talvane::shell::win32
