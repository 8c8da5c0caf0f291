#include "shell/win32/engine.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "os/win32/helpers.h"
#include "shell/win32/runtime_page.h"

namespace talvane::shell::win32 {

using os::win32::hresult_text;

namespace {

using CreateEnvironmentWithOptions = HRESULT(STDAPICALLTYPE*)(
    PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// The runtime may take several seconds on a cold first start; a runtime that
// never answers must not keep the application from ending.
constexpr DWORD engine_time_limit_ms = 60'000;

// A web view that could not be made is worth another attempt, the engine's
// makers say, unless the profile is in use by an engine with other options,
// which no attempt mends. At login the runtime refuses for several seconds
// (0x80070490 and the like): the attempts are 200 ms apart at first, each
// pause twice the one before, for 12 s of pauses in all.
constexpr DWORD first_controller_pause_ms = 200;
constexpr DWORD controller_retry_period_ms = 12'000;
constexpr HRESULT profile_in_use = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

std::wstring application_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L'\\'));
}

struct Loader {
  CreateEnvironmentWithOptions create_environment;
};

// By its full path: an executable that import-links a missing DLL does not
// start at all, and the search path could hand over someone else's.
Result<Loader> load_loader() {
  const std::wstring path = application_folder() + L"\\WebView2Loader.dll";
  HMODULE loader = LoadLibraryW(path.c_str());
  if (!loader) {
    const DWORD error = GetLastError();
    return Error{"could not load " + os::win32::narrow(path).value_or("WebView2Loader.dll") + ": " +
                 os::win32::error_text(error) + ". Install Talvane again to put it back."};
  }
  auto entry = reinterpret_cast<CreateEnvironmentWithOptions>(
      reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  if (!entry) return Error{"WebView2Loader.dll has no CreateCoreWebView2EnvironmentWithOptions"};
  return Loader{entry};
}

// A copy the receiver frees with CoTaskMemFree; none for none.
HRESULT task_copy(const std::optional<std::wstring>& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!text) return S_OK;
  const std::size_t bytes = (text->size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, text->c_str(), bytes);
  return S_OK;
}

std::optional<std::wstring> text_of(LPCWSTR value) {
  if (!value) return std::nullopt;
  return std::wstring(value);
}

// The options an environment is made with, written by hand for want of WRL:
// the browser's switches, and the SDK's defaults for the rest, as an
// environment made without options has them.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
 public:
  static ComPtr<ICoreWebView2EnvironmentOptions> make(std::wstring browser_arguments) {
    return ComPtr<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions(std::move(browser_arguments)));
  }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return task_copy(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    arguments_ = text_of(value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return task_copy(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    language_ = text_of(value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return task_copy(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    target_version_ = text_of(value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (!allow) return E_POINTER;
    *allow = single_sign_on_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    single_sign_on_ = allow;
    return S_OK;
  }

 private:
  explicit EnvironmentOptions(std::wstring browser_arguments) : arguments_(std::move(browser_arguments)) {}

  std::optional<std::wstring> arguments_;
  std::optional<std::wstring> language_;
  std::optional<std::wstring> target_version_ = std::wstring(webview2_target_version);
  BOOL single_sign_on_ = FALSE;
};

// What a completion handler hands back.
template <class T>
struct Completion {
  bool done = false;
  HRESULT result = E_FAIL;
  ComPtr<T> value;
};

template <class T>
Result<ComPtr<T>> await(const Completion<T>& completion, const char* what) {
  switch (run_messages_until([&] { return completion.done; }, engine_time_limit_ms)) {
    case Wait::done: break;
    case Wait::timed_out:
      return Error{std::string("the WebView2 runtime did not create the ") + what + " in time"};
    case Wait::exit_requested:
      return Error{std::string("the application was asked to end before the ") + what + " was made"};
  }
  if (FAILED(completion.result) || !completion.value)
    return Error{std::string("the WebView2 runtime could not create the ") + what + ": " +
                 hresult_text(completion.result)};
  return completion.value;
}

}  // namespace

Wait run_messages_until(const std::function<bool()>& done, DWORD limit_ms) {
  const ULONGLONG deadline = GetTickCount64() + limit_ms;
  // The condition is tested before every wait: a handler may already have
  // run before the first one.
  while (!done()) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return Wait::timed_out;
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
    MSG message;
    while (!done() && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(message.wParam));
        return Wait::exit_requested;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return Wait::done;
}

Result<ComPtr<ICoreWebView2Environment>> create_environment(const std::wstring& user_data_folder,
                                                            const std::wstring& browser_arguments,
                                                            bool& runtime_missing) {
  runtime_missing = false;
  auto loader = load_loader();
  if (!loader) return loader.error();
  std::error_code error;
  std::filesystem::create_directories(user_data_folder, error);
  if (error)
    return Error{"could not create the web view's data folder " +
                 os::win32::narrow(user_data_folder).value_or("") + ": " + error.message()};
  auto completion = std::make_shared<Completion<ICoreWebView2Environment>>();
  auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [completion](HRESULT result, ICoreWebView2Environment* environment) {
        completion->done = true;
        completion->result = result;
        completion->value = ComPtr<ICoreWebView2Environment>::share(environment);
        return S_OK;
      });
  // Without switches, no options: the defaults are what the application
  // wants.
  const auto options = browser_arguments.empty() ? ComPtr<ICoreWebView2EnvironmentOptions>()
                                                 : EnvironmentOptions::make(browser_arguments);
  const HRESULT started =
      loader->create_environment(nullptr, user_data_folder.c_str(), options.get(), handler.get());
  // The loader's answer when it finds no installed runtime. The system's
  // text for it, "file not found", would read as a file of Talvane's own.
  if (started == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
    runtime_missing = true;
    return Error{"The WebView2 loader answered that no WebView2 Runtime is installed (" +
                 os::win32::hresult_number(started) + ")."};
  }
  if (FAILED(started))
    return Error{"the WebView2 runtime could not be started: " + hresult_text(started)};
  return await(*completion, "environment");
}

// The pauses run the thread's messages, so that an exit asked for meanwhile
// ends them at once.
Result<ComPtr<ICoreWebView2Controller>> create_controller(ICoreWebView2Environment& environment,
                                                          HWND parent) {
  DWORD paused_ms = 0;
  for (DWORD pause_ms = first_controller_pause_ms;; pause_ms *= 2) {
    auto completion = std::make_shared<Completion<ICoreWebView2Controller>>();
    auto handler = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [completion](HRESULT result, ICoreWebView2Controller* controller) {
          completion->done = true;
          completion->result = result;
          completion->value = ComPtr<ICoreWebView2Controller>::share(controller);
          return S_OK;
        });
    if (const HRESULT started = environment.CreateCoreWebView2Controller(parent, handler.get());
        FAILED(started))
      return Error{"the WebView2 runtime could not create the web view: " + hresult_text(started)};
    auto made = await(*completion, "web view");
    const bool worth_another = completion->done && completion->result != profile_in_use &&
                               paused_ms < controller_retry_period_ms;
    if (made || !worth_another) return made;
    const DWORD pause = std::min(pause_ms, controller_retry_period_ms - paused_ms);
    paused_ms += pause;
    if (run_messages_until([] { return false; }, pause) == Wait::exit_requested)
      return Error{"the application was asked to end before the web view was made"};
  }
}

}  // namespace talvane::shell::win32
