#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>

#include "shell/tray.h"

namespace talvane::shell::win32 {

// The hidden top-level window of a tray icon, which receives the icon's
// callbacks and the menu's commands. The installer and taskkill find the
// application by its class and send it WM_CLOSE, which `on_close` answers,
// with or without an icon.
class TrayWindow {
 public:
  // What the icon makes of a message; nothing leaves it to the window.
  using MessageHandler = std::function<std::optional<LRESULT>(UINT message, WPARAM w, LPARAM l)>;

  // Main thread.
  static Result<std::unique_ptr<TrayWindow>> create(std::function<void()> on_close);
  ~TrayWindow();
  TrayWindow(const TrayWindow&) = delete;
  TrayWindow& operator=(const TrayWindow&) = delete;

  HWND handle() const { return window_; }
  // Main thread: the icon the window serves now, or none.
  void serve(MessageHandler handler) { handler_ = std::move(handler); }

 private:
  explicit TrayWindow(std::function<void()> on_close) : on_close_(std::move(on_close)) {}
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l);

  HWND window_ = nullptr;
  const std::function<void()> on_close_;
  MessageHandler handler_;
};

// Where an icon's TrayWindow comes from; the window outlives the icon when
// the caller keeps it too.
using TrayWindowSource = std::function<Result<std::shared_ptr<TrayWindow>>()>;

// The tray backend of Windows: a notification-area icon (Shell_NotifyIconW,
// version 4) with a popup menu (TrackPopupMenuEx), each on a TrayWindow
// from `windows`.
//
// An icon that the notification area does not take (Explorer busy or not
// up yet, as at login) is no failure: it is reported as not shown and
// tried again, 1, 2, 4 ... s apart for 2 minutes, and at every
// TaskbarCreated.
TrayBackendFactory notify_icons(TrayWindowSource windows);

// The popup menu of `menu`: the items in order as commands 1, 2, ..., their
// texts as they stand, an accelerator right-aligned after a tab. The caller
// destroys it.
Result<HMENU> create_popup_menu(const TrayMenu& menu);

}  // namespace talvane::shell::win32
