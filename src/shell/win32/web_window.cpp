#include "shell/win32/web_window.h"

#include <shlwapi.h>

#include <optional>

#include "config/facts.h"
#include "os/desktop.h"
#include "os/win32/helpers.h"
#include "os/win32/resource_ids.h"
#include "shell/navigation_rule.h"
#include "shell/win32/dpi.h"
#include "shell/win32/engine.h"
#include "shell/work_area.h"

namespace talvane::shell::win32 {

using os::win32::hresult_text;

namespace {

constexpr const wchar_t* window_class = facts::main_window_class;
constexpr DWORD window_style = WS_OVERLAPPEDWINDOW;
// Posted to the window when the engine's browser process has ended, so that
// a new engine is made outside the engine's own callback.
constexpr UINT engine_lost_message = WM_APP + 1;
// Posted when the browser process of an engine retired for a newer runtime
// has gone; the timer gives up waiting for it.
constexpr UINT engine_retired_message = WM_APP + 16;
constexpr UINT_PTR retirement_timer = 16;
// Another program that shares the profile keeps the old browser process:
// the new engine then joins it after this long, on the old runtime.
constexpr UINT retirement_wait_ms = 10'000;

// A server that is not there, or went away while answering.
LoadFailure failure_of(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED: return LoadFailure::cannot_connect;
    default: return LoadFailure::other;
  }
}

// The background of the loading page, shown by the window before the engine
// has drawn anything and by the web view before and between the embedded
// pages, so that no white flashes up.
constexpr BYTE loading_red = facts::loading_background.red;
constexpr BYTE loading_green = facts::loading_background.green;
constexpr BYTE loading_blue = facts::loading_background.blue;
constexpr COREWEBVIEW2_COLOR loading_background{255, loading_red, loading_green, loading_blue};
// The engine's own default, for Vorn Main's pages, which may set none.
constexpr COREWEBVIEW2_COLOR engine_background{255, 255, 255, 255};

HICON application_icon_at(int metric_x, int metric_y) {
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(TALVANE_APPLICATION_ICON),
                                       IMAGE_ICON, GetSystemMetrics(metric_x),
                                       GetSystemMetrics(metric_y), LR_SHARED));
}

// The work area of a monitor: the screen less the taskbar and the bars
// docked to its edges.
PixelRect work_area_of(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return {};
  const RECT& work = info.rcWork;
  return {work.left, work.top, work.right - work.left, work.bottom - work.top};
}

// That of the monitor that the window is on, or nearest to.
PixelRect work_area(HWND window) {
  return work_area_of(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
}

// The system's rectangle for a window at a new scale, kept within the work
// area of the monitor that the rectangle is on.
PixelRect rescaled(const RECT& suggested) {
  return fit_rescaled({suggested.left, suggested.top, suggested.right - suggested.left,
                       suggested.bottom - suggested.top},
                      work_area_of(MonitorFromRect(&suggested, MONITOR_DEFAULTTONEAREST)));
}

ContentResponse not_found() {
  ContentResponse answer;
  answer.status = 404;
  answer.reason = "Not Found";
  return answer;
}

std::wstring take_task_string(LPWSTR text) {
  std::wstring copy = text ? text : L"";
  CoTaskMemFree(text);
  return copy;
}

// The key of the embedded content that `uri` names under the content
// origin ("/index.html"), without query or fragment; nothing for any other
// address.
std::optional<std::string> content_key_of(const std::wstring& uri) {
  const std::wstring origin = content_origin;
  if (uri.compare(0, origin.size(), origin) != 0 || uri.size() == origin.size() ||
      uri[origin.size()] != L'/')
    return std::nullopt;
  std::wstring path = uri.substr(origin.size());
  path = path.substr(0, path.find_first_of(L"?#"));
  return os::win32::narrow(path);
}

}  // namespace

WebWindow::WebWindow(const WindowConfig& config, const Context& context, Handlers handlers)
    : WebWindowBase(config.label, context.main_queue, std::move(handlers)),
      content_(context.content),
      make_environment_(context.environment),
      environment_lost_(context.environment_lost),
      min_inner_size_(config.min_inner_size) {}

WebWindow::~WebWindow() = default;

Result<std::shared_ptr<WebWindow>> WebWindow::open(const WindowConfig& config, const Context& context,
                                                   Handlers handlers) {
  std::shared_ptr<WebWindow> self(new WebWindow(config, context, std::move(handlers)));
  if (auto made = self->create_native_window(config); !made) return made.error();
  ShowWindow(self->window_, SW_SHOWDEFAULT);
  UpdateWindow(self->window_);
  auto environment = self->make_environment_();
  if (!environment) {
    self->destroy();
    return environment.error();
  }
  if (auto attached = self->attach_web_view(*environment->get()); !attached) {
    self->destroy();
    return attached.error();
  }
  const std::wstring page = std::wstring(content_origin) + L"/" +
                            os::win32::widen(config.app_page).value_or(L"");
  self->own_navigation_ = page;
  if (const HRESULT started = self->view_->Navigate(page.c_str()); FAILED(started)) {
    self->destroy();
    return Error{"the web view could not open " + config.app_page + ": " + hresult_text(started)};
  }
  self->opened_on(os::win32::narrow(page).value_or(""));
  return self;
}

Status WebWindow::create_native_window(const WindowConfig& config) {
  WNDCLASSEXW registration{};
  registration.style = CS_HREDRAW | CS_VREDRAW;
  registration.lpfnWndProc = procedure;
  registration.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  registration.hIcon = application_icon_at(SM_CXICON, SM_CYICON);
  registration.hIconSm = application_icon_at(SM_CXSMICON, SM_CYSMICON);
  static const HBRUSH loading_brush = CreateSolidBrush(RGB(loading_red, loading_green, loading_blue));
  registration.hbrBackground = loading_brush;
  registration.lpszClassName = window_class;
  if (auto registered = os::win32::register_window_class(registration); !registered)
    return Error{"could not register the window class: " + registered.error().message};
  const auto title = os::win32::widen(config.title);
  if (!title) return Error{"the window title is not valid UTF-8"};
  const SIZE guess = outer_size(config.inner_size, window_style, default_dpi);
  window_ = CreateWindowExW(0, window_class, title->c_str(), window_style, CW_USEDEFAULT,
                            CW_USEDEFAULT, guess.cx, guess.cy, nullptr, nullptr,
                            GetModuleHandleW(nullptr), this);
  if (!window_)
    return Error{"could not create the window " + label() + ": " +
                 hresult_text(HRESULT_FROM_WIN32(GetLastError()))};
  // Only the window knows the monitor it is on, and so its scale.
  const SIZE size = outer_size(config.inner_size, window_style, window_dpi(window_));
  const PixelRect placed = fit_into({size.cx, size.cy}, work_area(window_));
  SetWindowPos(window_, nullptr, placed.x, placed.y, placed.width, placed.height,
               SWP_NOZORDER | SWP_NOACTIVATE);
  return {};
}

// Pages get no bridge into the application: no host objects, no web
// messages, so window.chrome.webview offers them nothing to call.
Status WebWindow::attach_web_view(ICoreWebView2Environment& environment) {
  auto controller = create_controller(environment, window_);
  if (!controller) return controller.error();
  environment_ = ComPtr<ICoreWebView2Environment>::share(&environment);
  controller_ = *controller;
  show_web_view(IsWindowVisible(window_) && !IsIconic(window_));
  if (const HRESULT got = controller_->get_CoreWebView2(view_.put()); FAILED(got))
    return Error{"the web view is missing: " + hresult_text(got)};
  ComPtr<ICoreWebView2Settings> settings;
  if (const HRESULT got = view_->get_Settings(settings.put()); FAILED(got))
    return Error{"the web view's settings are missing: " + hresult_text(got)};
  if (const HRESULT set = settings->put_IsWebMessageEnabled(FALSE); FAILED(set))
    return Error{"could not turn web messages off: " + hresult_text(set)};
  if (const HRESULT set = settings->put_AreHostObjectsAllowed(FALSE); FAILED(set))
    return Error{"could not turn host objects off: " + hresult_text(set)};
  if (const HRESULT set = settings->put_AreDevToolsEnabled(FALSE); FAILED(set))
    return Error{"could not turn the developer tools off: " + hresult_text(set)};
  if (auto handled = add_event_handlers(); !handled) return handled;
  follow_runtime_updates();
  if (!IsWindowVisible(window_)) use_memory_as_shown(false);
  paint_behind_pages(loading_background);
  fit_web_view();
  return {};
}

Status WebWindow::add_event_handlers() {
  const std::wstring filter = std::wstring(content_origin) + L"/*";
  if (const HRESULT added =
          view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
      FAILED(added))
    return Error{"could not serve the embedded content: " + hresult_text(added)};
  std::weak_ptr<WebWindow> weak = std::static_pointer_cast<WebWindow>(shared_from_this());
  EventRegistrationToken token{};
  auto requested = make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
      [weak](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        auto self = weak.lock();
        return self ? self->answer_resource_request(args) : S_OK;
      });
  if (const HRESULT added = view_->add_WebResourceRequested(requested.get(), &token); FAILED(added))
    return Error{"could not serve the embedded content: " + hresult_text(added)};
  // Pages the user opens from a page load too: the queue waits for them.
  auto starting = make_handler<ICoreWebView2NavigationStartingEventHandler>(
      [weak](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        auto self = weak.lock();
        if (!self) return S_OK;
        LPWSTR uri = nullptr;
        const std::wstring address = SUCCEEDED(args->get_Uri(&uri)) ? take_task_string(uri) : L"";
        if (self->refuses_navigation(address, *args)) return args->put_Cancel(TRUE);
        self->paint_behind_pages(content_key_of(address) ? loading_background : engine_background);
        self->page_started();
        return S_OK;
      });
  if (const HRESULT added = view_->add_NavigationStarting(starting.get(), &token); FAILED(added))
    return Error{"could not follow the web view's navigation: " + hresult_text(added)};
  auto completed = make_handler<ICoreWebView2NavigationCompletedEventHandler>(
      [weak](ICoreWebView2* view, ICoreWebView2NavigationCompletedEventArgs* args) {
        auto self = weak.lock();
        if (!self) return S_OK;
        LPWSTR source = nullptr;
        if (SUCCEEDED(view->get_Source(&source))) self->source_ = take_task_string(source);
        // A navigation given up for a later one ends as cancelled.
        COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
        if (FAILED(args->get_WebErrorStatus(&status))) status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
        BOOL success = TRUE;
        if (FAILED(args->get_IsSuccess(&success))) success = TRUE;
        if (status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED) {
          self->page_abandoned();
          return S_OK;
        }
        self->page_loaded();
        self->page_load_seen();
        if (!success)
          self->main_frame_failed(os::win32::narrow(self->source_).value_or(""), failure_of(status));
        return S_OK;
      });
  if (const HRESULT added = view_->add_NavigationCompleted(completed.get(), &token); FAILED(added))
    return Error{"could not follow the web view's navigation: " + hresult_text(added)};
  // The new page's content begins: the navigation has committed. An error
  // page is no page of the address.
  auto content = make_handler<ICoreWebView2ContentLoadingEventHandler>(
      [weak](ICoreWebView2* view, ICoreWebView2ContentLoadingEventArgs* args) {
        auto self = weak.lock();
        BOOL error_page = FALSE;
        if (!self || (SUCCEEDED(args->get_IsErrorPage(&error_page)) && error_page)) return S_OK;
        LPWSTR source = nullptr;
        if (SUCCEEDED(view->get_Source(&source))) self->source_ = take_task_string(source);
        self->page_committed(os::win32::narrow(self->source_).value_or(""));
        return S_OK;
      });
  if (const HRESULT added = view_->add_ContentLoading(content.get(), &token); FAILED(added))
    return Error{"could not follow the web view's navigation: " + hresult_text(added)};
  auto failed = make_handler<ICoreWebView2ProcessFailedEventHandler>(
      [weak](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        auto self = weak.lock();
        return self ? self->on_process_failed(args) : S_OK;
      });
  if (const HRESULT added = view_->add_ProcessFailed(failed.get(), &token); FAILED(added))
    return Error{"could not follow the web view's engine: " + hresult_text(added)};
  return add_page_request_handlers();
}

// The application's own navigations go on; a page's go where the shared
// rule sends them, redirects with the gesture that began them. A cancelled
// navigation completes as cancelled, which is no failed load.
bool WebWindow::refuses_navigation(const std::wstring& address,
                                   ICoreWebView2NavigationStartingEventArgs& args) {
  if (!own_navigation_.empty() && address == own_navigation_) {
    own_navigation_.clear();
    return false;
  }
  BOOL redirected = FALSE;
  if (FAILED(args.get_IsRedirected(&redirected))) redirected = FALSE;
  if (!redirected) {
    BOOL user = FALSE;
    if (FAILED(args.get_IsUserInitiated(&user))) user = FALSE;
    gesture_began_load_ = user != FALSE;
  }
  return !lead(address, false, gesture_began_load_);
}

bool WebWindow::lead(const std::wstring& address, bool new_window, bool user_gesture) {
  const auto text = os::win32::narrow(address);
  if (!text) return false;
  const NavigationRequest request{.address = *text,
                                  .new_window = new_window,
                                  .user_gesture = user_gesture,
                                  .to_embedded_content = content_key_of(address).has_value(),
                                  .from_embedded_content = content_key_of(source_).has_value(),
                                  .home = home_};
  switch (judge_navigation(request)) {
    case NavigationVerdict::engine: return true;
    case NavigationVerdict::browser: (void)os::open_in_browser(*text); break;
    case NavigationVerdict::mail: (void)os::open_mail_address(*text); break;
    case NavigationVerdict::refuse: break;
  }
  return false;
}

// A page's requests of the desktop. A new window is never the engine's own
// popup: its address goes where the rule sends it. Another scheme never
// reaches the engine's prompt: a clicked mail address goes to the mail
// handler, the rest nowhere; an engine without the event
// (ICoreWebView2_18) prompts as it always has. Every permission is denied,
// and the denial is not kept, so that nothing granted or denied outlives
// the request.
Status WebWindow::add_page_request_handlers() {
  std::weak_ptr<WebWindow> weak = std::static_pointer_cast<WebWindow>(shared_from_this());
  EventRegistrationToken token{};
  auto new_window = make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
      [weak](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        args->put_Handled(TRUE);
        auto self = weak.lock();
        LPWSTR uri = nullptr;
        BOOL user = FALSE;
        if (!self || FAILED(args->get_Uri(&uri))) return S_OK;
        if (FAILED(args->get_IsUserInitiated(&user))) user = FALSE;
        self->lead(take_task_string(uri), true, user != FALSE);
        return S_OK;
      });
  if (const HRESULT added = view_->add_NewWindowRequested(new_window.get(), &token); FAILED(added))
    return Error{"could not take the pages' new windows: " + hresult_text(added)};
  auto permission = make_handler<ICoreWebView2PermissionRequestedEventHandler>(
      [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
        args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
        auto unsaved = ComPtr<ICoreWebView2PermissionRequestedEventArgs>::share(args)
                           .query<ICoreWebView2PermissionRequestedEventArgs3>();
        if (unsaved) unsaved->put_SavesInProfile(FALSE);
        return S_OK;
      });
  if (const HRESULT added = view_->add_PermissionRequested(permission.get(), &token); FAILED(added))
    return Error{"could not answer the pages' permission requests: " + hresult_text(added)};
  auto schemes = view_.query<ICoreWebView2_18>();
  if (!schemes) return {};
  auto launching = make_handler<ICoreWebView2LaunchingExternalUriSchemeEventHandler>(
      [weak](ICoreWebView2*, ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) {
        args->put_Cancel(TRUE);
        auto self = weak.lock();
        LPWSTR uri = nullptr;
        BOOL user = FALSE;
        if (!self || FAILED(args->get_Uri(&uri))) return S_OK;
        if (FAILED(args->get_IsUserInitiated(&user))) user = FALSE;
        self->lead(take_task_string(uri), false, user != FALSE);
        return S_OK;
      });
  if (const HRESULT added = schemes->add_LaunchingExternalUriScheme(launching.get(), &token);
      FAILED(added))
    return Error{"could not take the pages' other schemes: " + hresult_text(added)};
  return {};
}

// The browser process takes the web view with it: the engine is made anew.
// A render process ends alone: the address it showed loads again, as a
// navigation rather than a reload, which would post a form a second time.
// The other failures (unresponsive, a frame's process, the GPU's) mend
// themselves. Whether the page comes back is the shared recovery's rule.
HRESULT WebWindow::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
    PostMessageW(window_, engine_lost_message, 0, 0);
  } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
    LPWSTR source = nullptr;
    if (SUCCEEDED(view_->get_Source(&source))) source_ = take_task_string(source);
    (void)web_process_crashed(os::win32::narrow(source_).value_or(""));
  }
  return S_OK;
}

// The engine is made anew only when the shared recovery gives the page
// back; with the allowance spent the window stays empty until the user
// shows it (show_impl).
void WebWindow::recover_engine() {
  drop_web_view();
  environment_lost_();
  if (web_process_crashed(os::win32::narrow(source_).value_or("")))
    revive_engine();
  else
    engine_lost_ = true;
}

// A new environment and web view; what the page queue holds, the page given
// back first, then goes to it as to a page that has loaded.
void WebWindow::revive_engine() {
  engine_lost_ = false;
  if (auto environment = make_environment_()) {
    if (attach_web_view(*environment->get())) {
      page_loaded();
      return;
    }
  }
  drop_web_view();
  environment_lost_();
  engine_lost_ = true;
}

// What is left of a web view whose engine has gone, or that failed to
// attach; nothing of it is used again.
void WebWindow::drop_web_view() {
  view_ = ComPtr<ICoreWebView2>();
  controller_ = ComPtr<ICoreWebView2Controller>();
  environment_ = ComPtr<ICoreWebView2Environment>();
}

// An engine too old for ICoreWebView2Controller2 shows white: no error.
void WebWindow::paint_behind_pages(COREWEBVIEW2_COLOR colour) {
  if (auto painted = controller_.query<ICoreWebView2Controller2>())
    (void)painted->put_DefaultBackgroundColor(colour);
}

// Painting stops while the window is hidden or minimized; its page keeps
// running.
void WebWindow::show_web_view(bool visible) {
  if (controller_) controller_->put_IsVisible(visible ? TRUE : FALSE);
}

void WebWindow::fit_web_view() {
  if (!controller_) return;
  RECT client{};
  GetClientRect(window_, &client);
  controller_->put_Bounds(client);
}

HRESULT WebWindow::answer_resource_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put()))) return S_OK;
  LPWSTR uri = nullptr;
  if (FAILED(request->get_Uri(&uri))) return S_OK;
  const auto key = content_key_of(take_task_string(uri));
  ContentResponse answer = key ? content_.answer(*key) : not_found();
  std::string headers;
  if (!answer.mime_type.empty()) headers = "Content-Type: " + answer.mime_type;
  if (answer.content_security_policy)
    headers += "\r\nContent-Security-Policy: " + *answer.content_security_policy;
  ComPtr<IStream> stream = ComPtr<IStream>::adopt(SHCreateMemStream(
      reinterpret_cast<const BYTE*>(answer.body.data()), static_cast<UINT>(answer.body.size())));
  const auto reason = os::win32::widen(answer.reason).value_or(L"");
  const auto wide_headers = os::win32::widen(headers).value_or(L"");
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (SUCCEEDED(environment_->CreateWebResourceResponse(stream.get(), answer.status, reason.c_str(),
                                                        wide_headers.c_str(), response.put())))
    args->put_Response(response.get());
  return S_OK;
}

// Text that is not UTF-8 cannot reach the engine and is left out.
void WebWindow::perform(const PageAction& action) {
  const auto text = os::win32::widen(action.text);
  if (!text) return;
  if (action.kind == PageAction::Kind::script) {
    view_->ExecuteScript(text->c_str(), nullptr);
  } else {
    own_navigation_ = *text;
    if (!content_key_of(*text)) home_ = action.text;
    if (FAILED(view_->Navigate(text->c_str()))) navigation_refused();
  }
}

Status WebWindow::unminimize_impl() {
  if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
  return {};
}

// Showing is how the user comes back to a window whose engine was not made
// again: it is made now, and the shared recovery gives the page back.
Status WebWindow::show_impl() {
  use_memory_as_shown(true);
  ShowWindow(window_, SW_SHOW);
  if (engine_lost_) revive_engine();
  return {};
}

Status WebWindow::hide_impl() {
  ShowWindow(window_, SW_HIDE);
  use_memory_as_shown(false);
  renew_engine_if_at_rest();
  return {};
}

// A hidden window keeps its page: the engine is only told that it may use
// less memory meanwhile, and more again before the window shows. An engine
// without ICoreWebView2_19 keeps its usual share.
void WebWindow::use_memory_as_shown(bool shown) {
  if (auto view = view_.query<ICoreWebView2_19>())
    (void)view->put_MemoryUsageTargetLevel(shown ? COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL
                                                 : COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW);
}

Status WebWindow::set_focus_impl() {
  if (!SetForegroundWindow(window_)) return Error{"the window " + label() + " could not come to the front"};
  focus_web_view();
  return {};
}

void WebWindow::focus_web_view() {
  if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

// The environment tells of a newer runtime installed, which a new
// environment and web view would use: taken up at the next hide, or at
// once in a hidden window, when that loses no work; else at the next start.
// Without the event, the next start takes it up too.
void WebWindow::follow_runtime_updates() {
  std::weak_ptr<WebWindow> weak = std::static_pointer_cast<WebWindow>(shared_from_this());
  auto available = make_handler<ICoreWebView2NewBrowserVersionAvailableEventHandler>(
      [weak](ICoreWebView2Environment*, IUnknown*) {
        if (auto self = weak.lock()) {
          self->runtime_update_pending_ = true;
          self->renew_engine_if_at_rest();
        }
        return S_OK;
      });
  EventRegistrationToken token{};
  (void)environment_->add_NewBrowserVersionAvailable(available.get(), &token);
}

void WebWindow::page_load_seen() { active_since_load_ = GetForegroundWindow() == window_; }

// A hidden window whose page holds nothing of the user's: the window's own
// embedded page, or one it has not been active on since it loaded.
bool WebWindow::at_rest() const {
  return !IsWindowVisible(window_) && (content_key_of(source_) || !active_since_load_);
}

void WebWindow::renew_engine_if_at_rest() {
  if (runtime_update_pending_ && view_ && !retiring_environment_ && at_rest()) retire_engine();
}

// A new environment on the same profile would join the old browser process
// while that still runs: the web view is closed first, and the new one made
// once that process has gone (BrowserProcessExited), which an older runtime
// cannot tell; the next start takes the newer runtime up there.
void WebWindow::retire_engine() {
  auto exits = environment_.query<ICoreWebView2Environment5>();
  if (!exits) return;
  std::weak_ptr<WebWindow> weak = std::static_pointer_cast<WebWindow>(shared_from_this());
  auto exited = make_handler<ICoreWebView2BrowserProcessExitedEventHandler>(
      [weak](ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs*) {
        if (auto self = weak.lock()) PostMessageW(self->window_, engine_retired_message, 0, 0);
        return S_OK;
      });
  EventRegistrationToken token{};
  if (FAILED(exits->add_BrowserProcessExited(exited.get(), &token))) return;
  runtime_update_pending_ = false;
  retiring_environment_ = environment_;
  controller_->Close();
  drop_web_view();
  environment_lost_();
  SetTimer(window_, retirement_timer, retirement_wait_ms, nullptr);
}

// What the old web view showed comes back in the new one, as after a crash.
void WebWindow::finish_renewal() {
  KillTimer(window_, retirement_timer);
  if (!retiring_environment_) return;
  retiring_environment_ = ComPtr<ICoreWebView2Environment>();
  engine_renewed(os::win32::narrow(source_).value_or(""));
  revive_engine();
}

void WebWindow::destroy() {
  if (alive() && window_) DestroyWindow(window_);
}

void WebWindow::request_close() {
  auto keep = shared_from_this();
  CloseRequest request;
  handle_event(WindowEvent{.kind = WindowEvent::Kind::close_requested, .close_request = &request});
  if (!request.prevented()) destroy();
}

// Here, on the main thread, rather than with the last reference to the
// window, which another thread may hold: the engine's objects must be let go
// of on the thread they were made on.
void WebWindow::forget_native_window() {
  if (controller_) controller_->Close();
  drop_web_view();
  retiring_environment_ = ComPtr<ICoreWebView2Environment>();
  window_ = nullptr;
}

LRESULT CALLBACK WebWindow::procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    auto* created = reinterpret_cast<CREATESTRUCTW*>(l);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created->lpCreateParams));
    static_cast<WebWindow*>(created->lpCreateParams)->window_ = window;
  }
  auto* self = reinterpret_cast<WebWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, message, w, l);
  switch (message) {
    case WM_GETMINMAXINFO: {
      const SIZE wanted = outer_size(self->min_inner_size_, window_style, window_dpi(window));
      const PixelSize least = least_within({wanted.cx, wanted.cy}, work_area(window));
      reinterpret_cast<MINMAXINFO*>(l)->ptMinTrackSize = POINT{least.width, least.height};
      return 0;
    }
    case WM_DPICHANGED: {
      const PixelRect placed = rescaled(*reinterpret_cast<const RECT*>(l));
      SetWindowPos(window, nullptr, placed.x, placed.y, placed.width, placed.height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      // A hidden window is resized too, by the system or a program.
      self->show_web_view(w != SIZE_MINIMIZED && IsWindowVisible(window));
      if (w != SIZE_MINIMIZED) self->fit_web_view();
      return 0;
    case WM_SHOWWINDOW:
      self->show_web_view(w && !IsIconic(window));
      break;
    case WM_MOVE:
    case WM_MOVING:
      if (self->controller_) self->controller_->NotifyParentWindowPositionChanged();
      break;
    case WM_SETFOCUS:
      self->focus_web_view();
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(w) != WA_INACTIVE) self->active_since_load_ = true;
      // Back from Alt+Tab or the taskbar the keyboard may stay with no one
      // until a click: the system restores the focus to the window, not to
      // the web view's own, which lives in another process.
      if (LOWORD(w) != WA_INACTIVE && !HIWORD(w) && self->controller_) {
        self->focus_web_view();
        return 0;
      }
      break;
    case WM_CLOSE:
      self->request_close();
      return 0;
    case engine_lost_message:
      self->recover_engine();
      return 0;
    case engine_retired_message:
      self->finish_renewal();
      return 0;
    case WM_TIMER:
      if (w != retirement_timer) break;
      self->finish_renewal();
      return 0;
    case WM_DESTROY:
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      self->window_destroyed();
      return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

}  // namespace talvane::shell::win32
