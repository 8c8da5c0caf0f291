#include "shell/win32/queue_window.h"

#include "config/facts.h"
#include "os/win32/helpers.h"

namespace talvane::shell::win32 {

using os::win32::hresult_text;

namespace {

constexpr UINT wake_message = WM_APP;
constexpr const wchar_t* window_class = facts::main_queue_window_class;

}  // namespace

QueueWindow::QueueWindow(HWND window)
    : window_(window),
      queue_(std::make_shared<MainQueue>([window] { PostMessageW(window, wake_message, 0, 0); })) {
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(queue_.get()));
}

Result<std::unique_ptr<QueueWindow>> QueueWindow::create() {
  WNDCLASSEXW registration{};
  registration.lpfnWndProc = procedure;
  registration.lpszClassName = window_class;
  if (auto registered = os::win32::register_window_class(registration); !registered)
    return Error{"could not register the main queue's window class: " + registered.error().message};
  HWND window = CreateWindowExW(0, window_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (!window)
    return Error{"could not create the main queue's window: " +
                 hresult_text(HRESULT_FROM_WIN32(GetLastError()))};
  return std::unique_ptr<QueueWindow>(new QueueWindow(window));
}

QueueWindow::~QueueWindow() {
  queue_->close();
  SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  DestroyWindow(window_);
}

LRESULT CALLBACK QueueWindow::procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message != wake_message) return DefWindowProcW(window, message, w, l);
  if (auto* queue = reinterpret_cast<MainQueue*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
    queue->run_pending();
  return 0;
}

}  // namespace talvane::shell::win32
