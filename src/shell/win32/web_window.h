#pragma once

#include <windows.h>

#include <memory>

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
    ICoreWebView2Environment& environment;
    const ContentServer& content;
  };

  // Main thread only. Returns once the web view exists and has started
  // loading the window's page, the window shown; or fails with no window left.
  static Result<std::shared_ptr<WebWindow>> open(const WindowConfig& config, const Context& context,
                                                 Handlers handlers);
  ~WebWindow() override;

  Status unminimize() override;
  Status hide() override;
  Status set_focus() override;
  void destroy() override;

 private:
  WebWindow(const WindowConfig& config, const Context& context, Handlers handlers);

  Status create_native_window(const WindowConfig& config);
  Status attach_web_view();
  void perform(const PageAction& action) override;
  bool has_web_view() const override { return view_.get() != nullptr; }
  Status show_native() override;
  void forget_native_window() override;
  void fit_web_view();
  HRESULT answer_resource_request(ICoreWebView2WebResourceRequestedEventArgs* args);
  void request_close();
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l);

  ComPtr<ICoreWebView2Environment> environment_;
  const ContentServer& content_;
  SIZE min_outer_size_{};
  HWND window_ = nullptr;                     // main thread only
  ComPtr<ICoreWebView2Controller> controller_;  // main thread only
  ComPtr<ICoreWebView2> view_;                  // main thread only
};

}  // namespace talvane::shell::win32
