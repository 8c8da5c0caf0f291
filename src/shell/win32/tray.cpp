#include "shell/win32/tray.h"

#include <windows.h>
#include <shellapi.h>
#include <windowsx.h>

#include <cwchar>
#include <string>
#include <vector>

#include "config/facts.h"
#include "os/termination_forwarding.h"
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

class NotifyIcon final : public TrayBackend {
 public:
  NotifyIcon(const TrayIconConfig& config, TraySink& sink) : config_(config), sink_(sink) {}
  ~NotifyIcon() override;
  NotifyIcon(const NotifyIcon&) = delete;
  NotifyIcon& operator=(const NotifyIcon&) = delete;

  Status create();
  void open_menu() override;

 private:
  Status build_menu();
  Status add_icon();
  void on_callback(UINT event, POINT anchor);
  void deliver(TrayEvent::Kind kind, MouseButton button, ButtonState state, POINT anchor);
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l);

  const TrayIconConfig& config_;
  TraySink& sink_;
  HWND window_ = nullptr;
  HMENU menu_ = nullptr;
  HICON icon_ = nullptr;
  bool added_ = false;
  POINT anchor_{};  // of the event being delivered
};

Status NotifyIcon::create() {
  WNDCLASSEXW registration{};
  registration.lpfnWndProc = procedure;
  registration.lpszClassName = window_class;
  if (auto registered = os::win32::register_window_class(registration); !registered)
    return Error{"could not register the tray's window class: " + registered.error().message};
  if (auto menu = build_menu(); !menu) return menu;
  // Top-level, though never shown: only top-level windows hear Explorer's
  // TaskbarCreated broadcast, after which the icon is added again.
  window_ = CreateWindowExW(0, window_class, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                            GetModuleHandleW(nullptr), this);
  if (!window_)
    return Error{"could not create the tray's window: " +
                 hresult_text(HRESULT_FROM_WIN32(GetLastError()))};
  // The application's icon at the small-icon size of the display's scale,
  // the size the notification area draws; none when the application has
  // no icon.
  if (config_.icon) {
    const UINT dpi = window_dpi(window_);
    icon_ = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(TALVANE_APPLICATION_ICON),
                                          IMAGE_ICON, system_metric(SM_CXSMICON, dpi),
                                          system_metric(SM_CYSMICON, dpi), 0));
  }
  return add_icon();
}

NotifyIcon::~NotifyIcon() {
  if (added_) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    data.uID = icon_id;
    Shell_NotifyIconW(NIM_DELETE, &data);
  }
  if (window_) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  if (menu_) DestroyMenu(menu_);
  if (icon_) DestroyIcon(icon_);
}

Status NotifyIcon::build_menu() {
  if (config_.menu.empty()) return {};
  auto menu = create_popup_menu(config_.menu);
  if (!menu) return menu.error();
  menu_ = *menu;
  return {};
}

Status NotifyIcon::add_icon() {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = icon_id;
  data.uFlags = NIF_MESSAGE | NIF_TIP | NIF_SHOWTIP | (icon_ ? NIF_ICON : 0);
  data.uCallbackMessage = callback_message;
  data.hIcon = icon_;
  const auto tip = os::win32::widen(config_.tooltip).value_or(L"");
  wcsncpy(data.szTip, tip.c_str(), std::size(data.szTip) - 1);
  if (!Shell_NotifyIconW(NIM_ADD, &data)) return Error{"the tray icon could not be added"};
  added_ = true;
  data.uVersion = NOTIFYICON_VERSION_4;
  Shell_NotifyIconW(NIM_SETVERSION, &data);
  return {};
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
  SetForegroundWindow(window_);
  TrackPopupMenuEx(menu_, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, anchor_.x, anchor_.y, window_, nullptr);
  PostMessageW(window_, WM_NULL, 0, 0);
}

LRESULT CALLBACK NotifyIcon::procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    auto* created = reinterpret_cast<CREATESTRUCTW*>(l);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created->lpCreateParams));
  }
  auto* self = reinterpret_cast<NotifyIcon*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, message, w, l);
  if (message == callback_message) {
    // Version 4: the event in the low word of lParam, the icon's id in its
    // high word, the anchor point in wParam.
    if (HIWORD(l) == icon_id) self->on_callback(LOWORD(l), POINT{GET_X_LPARAM(w), GET_Y_LPARAM(w)});
    return 0;
  }
  if (message == WM_COMMAND && HIWORD(w) == 0) {
    const UINT command = LOWORD(w);
    if (command >= 1 && command <= self->config_.menu.size())
      self->sink_.menu_item_chosen(self->config_.menu[command - 1].id);
    return 0;
  }
  // What taskkill without /F and an installer send to ask the application
  // to end: the exit that Quit asks for, so that Vorn Main is stopped, and
  // never a window destroyed with the icon while the process runs on.
  if (message == WM_CLOSE) {
    os::request_termination_exit(0);
    return 0;
  }
  if (message == taskbar_created()) {
    self->added_ = false;
    ignore_failure(self->add_icon());
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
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

Result<std::unique_ptr<TrayBackend>> create_notify_icon(const TrayIconConfig& config, TraySink& sink) {
  auto icon = std::make_unique<NotifyIcon>(config, sink);
  if (auto created = icon->create(); !created) return created.error();
  return std::unique_ptr<TrayBackend>(std::move(icon));
}

}  // namespace talvane::shell::win32
