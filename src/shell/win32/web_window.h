#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "WebView2.h"
#include "shell/content_server.h"
#include "shell/main_queue.h"
#include "shell/web_window_base.h"
#include "shell/win32/com.h"

namespace talvane::shell::win32 {

// The origin the embedded content is served under, answered by the web view's
// resource handler; the engine never asks the network for it.
inline constexpr const wchar_t* content_origin = L"https://talvane.localhost";

// A top-level window whose client area is one WebView2 web view.
class WebWindow final : public WebWindowBase {
 public:
  struct Context {
    std::shared_ptr<MainQueue> main_queue;
    // The application's engine, made when first asked for.
    std::function<Result<ComPtr<ICoreWebView2Environment>>()> environment;
    // Its browser process has ended: the next ask makes a new one.
    std::function<void()> environment_lost;
    const ContentServer& content;
  };

  // Main thread only. The window shows at once, in the loading page's
  // colour, while the engine starts. Returns once the web view exists and
  // has started loading the window's page; or fails with no window left.
  static Result<std::shared_ptr<WebWindow>> open(const WindowConfig& config, const Context& context,
                                                 Handlers handlers);
  ~WebWindow() override;

  void destroy() override;

 private:
  WebWindow(const WindowConfig& config, const Context& context, Handlers handlers);

  Status create_native_window(const WindowConfig& config);
  Status attach_web_view(ICoreWebView2Environment& environment);
  Status add_event_handlers();
  HRESULT on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);
  void recover_engine();
  void revive_engine();
  void drop_web_view();
  void paint_behind_pages(COREWEBVIEW2_COLOR colour);
  void show_web_view(bool visible);
  void perform(const PageAction& action) override;
  bool has_web_view() const override { return view_.get() != nullptr; }
  Status unminimize_impl() override;
  Status show_impl() override;
  Status hide_impl() override;
  Status set_focus_impl() override;
  void forget_native_window() override;
  void fit_web_view();
  void focus_web_view();
  void use_memory_as_shown(bool shown);
  HRESULT answer_resource_request(ICoreWebView2WebResourceRequestedEventArgs* args);
  bool refuses_navigation(const std::wstring& address,
                          ICoreWebView2NavigationStartingEventArgs& args);
  // New windows, other schemes and permissions (web_window_requests.cpp).
  Status add_page_request_handlers();
  // What a page asked for, by the shared rule; true when the engine goes on.
  bool lead(const std::wstring& address, bool new_window, bool user_gesture);
  void request_close();
  // A newer runtime, taken up when that loses no work.
  void follow_runtime_updates();
  void page_load_seen();
  bool at_rest() const;
  void renew_engine_if_at_rest();
  void retire_engine();
  void finish_renewal();
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l);

  const ContentServer& content_;
  const std::function<Result<ComPtr<ICoreWebView2Environment>>()> make_environment_;
  const std::function<void()> environment_lost_;
  const LogicalSize min_inner_size_;
  std::wstring source_;         // what the web view last showed; main thread only
  // The address the application sent the view to last, until the engine
  // starts it: that navigation is the application's, not a page's.
  std::wstring own_navigation_;  // main thread only
  // The address outside the embedded content that the application sent the
  // view to last (NavigationRequest::home).
  std::string home_;  // main thread only
  // Whether a user's gesture began the latest navigation (before its
  // redirects).
  bool gesture_began_load_ = false;  // main thread only
  bool engine_lost_ = false;    // a browser process ended and was not replaced; main thread only
  HWND window_ = nullptr;                       // main thread only
  ComPtr<ICoreWebView2Environment> environment_;  // main thread only
  ComPtr<ICoreWebView2Controller> controller_;  // main thread only
  ComPtr<ICoreWebView2> view_;                  // main thread only
  bool runtime_update_pending_ = false;         // main thread only
  // Whether the window has been the active one since its page last loaded:
  // the stand-in for a click or a key press on the page, which the engine
  // does not show the host.
  bool active_since_load_ = false;                         // main thread only
  ComPtr<ICoreWebView2Environment> retiring_environment_;  // main thread only
};

}  // namespace talvane::shell::win32
