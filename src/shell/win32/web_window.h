#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "WebView2.h"
#include "shell/shell.h"
#include "shell/content_server.h"
#include "shell/main_queue.h"
#include "shell/page_queue.h"
#include "shell/win32/com.h"

namespace talvane::shell::win32 {

// The origin the embedded content is served under, answered by the web view's
// resource handler; the engine never asks the network for it.
inline constexpr const wchar_t* content_origin = L"https://talvane.localhost";

// A top-level window whose client area is one WebView2 web view.
class WebWindow final : public Window, public std::enable_shared_from_this<WebWindow> {
 public:
  using EventHandler = std::function<void(WebWindow&, const WindowEvent&)>;
  using DestroyedHandler = std::function<void(const std::string& label)>;

  struct Context {
    std::shared_ptr<MainQueue> main_queue;
    ICoreWebView2Environment& environment;
    const ContentServer& content;
  };

  // Main thread only. Returns once the web view exists and has started
  // loading the window's page, the window shown; or fails with no window left.
  static Result<std::shared_ptr<WebWindow>> open(const WindowConfig& config, const Context& context,
                                                 EventHandler on_event, DestroyedHandler on_destroyed);
  ~WebWindow() override;

  const std::string& label() const override { return label_; }
  Status eval(std::string script) override;
  Status navigate(std::string url) override;
  Status unminimize() override;
  Status show() override;
  Status hide() override;
  Status set_focus() override;

  // Main thread only.
  void destroy();

 private:
  WebWindow(const WindowConfig& config, const Context& context, EventHandler on_event,
            DestroyedHandler on_destroyed);

  Status create_native_window(const WindowConfig& config);
  Status attach_web_view();
  Status enqueue(PageAction action);
  void run_ready_actions();
  void perform(const PageAction& action);
  Status check_usable(const char* operation) const;
  void fit_web_view();
  HRESULT answer_resource_request(ICoreWebView2WebResourceRequestedEventArgs* args);
  void request_close();
  void on_destroyed();
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l);

  const std::string label_;
  const std::shared_ptr<MainQueue> main_queue_;
  ComPtr<ICoreWebView2Environment> environment_;
  const ContentServer& content_;
  EventHandler on_event_;
  DestroyedHandler on_destroyed_;
  SIZE min_outer_size_{};
  HWND window_ = nullptr;                     // main thread only
  ComPtr<ICoreWebView2Controller> controller_;  // main thread only
  ComPtr<ICoreWebView2> view_;                  // main thread only
  std::atomic<bool> alive_{true};
  PageQueue page_queue_;
};

}  // namespace talvane::shell::win32
