// A stand-in for the WebView2 engine, built as a WebView2Loader.dll that a
// test puts beside talvane.exe, where the application loads the real one
// from. It implements the part of the public interfaces that Talvane uses;
// every other method answers E_NOTIMPL and is recorded as such. It completes
// everything asynchronously, through a message-only window of its own on the
// caller's thread, as the runtime does.
//
// What it was asked goes to "webview2-record.txt" beside the DLL, one record
// per line, fields separated by tabs (\t \n \r \\ escaped inside a field):
//   environment <browser folder or "-"> <user data folder or "-"> <options: 0|1>
//   options <additional browser arguments or "-"> <target compatible version or "-">
//                                (when the environment was given options)
//   controller <parent window is a window: 0|1>
//   setting <name> <value>
//   filter <uri pattern> <resource context>
//   navigate <uri>
//   response <uri> <status> <reason> <headers> <body>
//   loaded <uri>                 (the navigation completed; scripts now run there)
//   unreachable <uri>            (nothing accepted a connection to its http
//                                host and port: CANNOT_CONNECT)
//   script <document uri or "-"> <script>
//   bounds <left> <top> <right> <bottom>
//   visible <0|1>
//   background <alpha> <red> <green> <blue>   (the default background colour)
//   moved                        (the parent window moved)
//   focus
//   close
//   process-failed <kind>        (a failure raised through the control window)
//   cancelled <uri>              (a NavigationStarting handler or a later navigation
//                                cancelled it)
//   new-window <uri> <handled: 0|1>          (the page asked for a new window)
//   scheme <uri> <cancelled: 0|1>            (the page led to another scheme)
//   permission <kind> <state> <saved: 0|1>   (the page asked for a permission)
//   not-implemented <interface> <slot>
//   memory <COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL>   (the web view's memory usage target)
//   new-version                  (a test announced a newer runtime)
//   browser-exited               (the browser process of a listening environment ended,
//                                a while after its web view was closed)
//
// A test raises a process failure by posting WM_APP + 1 to the hidden
// top-level window of class "FakeWebView2Control", the failure's kind
// (COREWEBVIEW2_PROCESS_FAILED_KIND) in wParam: it goes to the ProcessFailed
// handlers of the web view made last. When the browser process exits, that
// web view closes and its environment makes no more web views, as with the
// runtime. WM_APP + 2 has the page of the web view made last follow a link,
// as a user's click does, to the embedded origin's index.html. WM_APP + 3 has
// that page ask for something, with the address in the global atom that
// lParam names (sent, so that the sender deletes it after): wParam's low byte is what it asks
// for (0 leads the page there, 1 opens a new window there, 2 launches
// another scheme, 3 asks for the permission whose
// COREWEBVIEW2_PERMISSION_KIND is wParam's third byte), bit 8 whether the
// user's gesture began it. WM_APP + 4 has the environment made last announce
// a newer runtime (NewBrowserVersionAvailable).
//
// Settings, read from "fake_webview2.conf" beside the DLL (lines NAME=value):
//   create_result=<hresult>      returned by the loader's entry at once,
//                                without calling the handler (a missing
//                                runtime does this with 0x80070002)
//   controller_result=<hresult>  handed to the controller-created handler
//   controller_failures=<count>  only so many creations fail with it (all
//                                when not given)
//   environment_delay_ms=<ms>    the environment completes only this late,
//                                as on a cold first start
//   completion=sync              every handler is called before the call that
//                                started it returns, which a host's wait must
//                                survive too
//   runtime=old                  the web view offers no ICoreWebView2_18, as an
//                                older runtime, and so no LaunchingExternalUriScheme
//                                (and no ICoreWebView2_19, MemoryUsageTargetLevel), and
//                                whose environment offers no ICoreWebView2Environment5,
//                                and so no BrowserProcessExited
//   browser_exit_delay_ms=<ms>   how long after its web view is closed a listening
//                                environment's browser process ends (200)

#define CINTERFACE
#define COBJMACROS
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <shlwapi.h>

#include "WebView2.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

HMODULE this_module() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&this_module), &module);
  return module;
}

std::wstring beside_this_dll(const wchar_t* name) {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(this_module(), path.data(), MAX_PATH));
  return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

std::string utf8(const wchar_t* text) {
  if (!text) return "-";
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

std::string escaped(const std::string& field) {
  std::string out;
  for (char c : field) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

std::mutex record_mutex;

// Opened and closed per record, so that a reader never sees half a line and
// nothing is lost when the process is ended.
void record(std::initializer_list<std::string> fields) {
  std::string line;
  for (const auto& field : fields) {
    if (!line.empty()) line += '\t';
    line += escaped(field);
  }
  line += '\n';
  std::lock_guard guard(record_mutex);
  if (FILE* file = _wfopen(beside_this_dll(L"webview2-record.txt").c_str(), L"ab")) {
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
  }
}

std::map<std::string, std::string> read_settings() {
  std::map<std::string, std::string> settings;
  FILE* file = _wfopen(beside_this_dll(L"fake_webview2.conf").c_str(), L"rb");
  if (!file) return settings;
  char line[1024];
  while (std::fgets(line, sizeof line, file)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const auto equals = text.find('=');
    if (equals != std::string::npos) settings[text.substr(0, equals)] = text.substr(equals + 1);
  }
  std::fclose(file);
  return settings;
}

unsigned long setting_number(const char* name, unsigned long otherwise) {
  const auto settings = read_settings();
  const auto found = settings.find(name);
  if (found == settings.end()) return otherwise;
  return std::stoul(found->second, nullptr, 0);
}

HRESULT setting_result(const char* name) {
  return static_cast<HRESULT>(setting_number(name, S_OK));
}

constexpr HRESULT invalid_state = static_cast<HRESULT>(0x8007139F);

// -- completion through the caller's message loop -------------------------

class Later {
 public:
  static Later& instance() {
    static Later later;
    return later;
  }

  // Must first be called on the thread whose loop runs the work.
  void post(std::function<void()> work) {
    if (synchronous_) {
      work();
      return;
    }
    if (!window_) create_window();
    queue(std::move(work));
  }

  // The same, `delay_ms` later, while the caller's loop goes on.
  void post_after(DWORD delay_ms, std::function<void()> work) {
    if (!delay_ms) return post(std::move(work));
    if (!window_) create_window();
    std::thread([this, delay_ms, work = std::move(work)]() mutable {
      Sleep(delay_ms);
      queue(std::move(work));
    }).detach();
  }

 private:
  void queue(std::function<void()> work) {
    {
      std::lock_guard guard(mutex_);
      work_.push_back(std::move(work));
    }
    PostMessageW(window_, WM_APP, 0, 0);
  }

  void create_window() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = this_module();
    window_class.lpszClassName = L"FakeWebView2Completion";
    RegisterClassW(&window_class);
    window_ = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                              nullptr, this_module(), nullptr);
    WNDCLASSW control_class{};
    control_class.lpfnWndProc = control_procedure;
    control_class.hInstance = this_module();
    control_class.lpszClassName = L"FakeWebView2Control";
    RegisterClassW(&control_class);
    CreateWindowExW(0, control_class.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                    this_module(), nullptr);
  }

  static LRESULT CALLBACK control_procedure(HWND window, UINT message, WPARAM w, LPARAM l);

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message != WM_APP) return DefWindowProcW(window, message, w, l);
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard guard(instance().mutex_);
        if (instance().work_.empty()) break;
        work = std::move(instance().work_.front());
        instance().work_.pop_front();
      }
      work();
    }
    return 0;
  }

  const bool synchronous_ = read_settings()["completion"] == "sync";
  HWND window_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> work_;
};

void raise_process_failure(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
void follow_link_to_embedded_page();
void make_page_request(WPARAM what, ATOM address);
void announce_new_version();

// Top-level, so that a test's FindWindowW finds it as on Windows; a WM_CLOSE
// that taskkill sends to every top-level window leaves it.
LRESULT CALLBACK Later::control_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_APP + 1) {
    raise_process_failure(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(w));
    return 0;
  }
  if (message == WM_APP + 2) {
    follow_link_to_embedded_page();
    return 0;
  }
  if (message == WM_APP + 3) {
    make_page_request(w, static_cast<ATOM>(l));
    return 0;
  }
  if (message == WM_APP + 4) {
    announce_new_version();
    return 0;
  }
  if (message == WM_CLOSE) return 0;
  return DefWindowProcW(window, message, w, l);
}

// -- objects with stubbed vtables ------------------------------------------

// What every object of this file starts with: the interface pointer points
// at `vtable`, so the layout is that of the interface's C binding.
struct Object {
  const void* vtable;
  const char* name;
  const IID* iid;
  const IID* base_iid = nullptr;  // an interface that `iid` extends
  std::atomic<ULONG> references{1};
  void (*destroy)(Object*);
};

template <std::size_t slot>
HRESULT STDMETHODCALLTYPE not_implemented(Object* self) {
  record({"not-implemented", self->name, std::to_string(slot)});
  return E_NOTIMPL;
}

// On x64 the caller cleans the stack, so one stub serves every signature.
template <std::size_t... slots>
std::array<void*, sizeof...(slots)> make_stubs(std::index_sequence<slots...>) {
  return {reinterpret_cast<void*>(&not_implemented<slots>)...};
}
const auto stubs = make_stubs(std::make_index_sequence<128>());

HRESULT STDMETHODCALLTYPE query_interface(Object* self, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, *self->iid) ||
      (self->base_iid && IsEqualIID(iid, *self->base_iid))) {
    ++self->references;
    *out = self;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE add_ref(Object* self) {
  return ++self->references;
}

ULONG STDMETHODCALLTYPE release(Object* self) {
  const ULONG left = --self->references;
  if (left == 0) self->destroy(self);
  return left;
}

template <class Vtbl>
Vtbl stubbed(void (*fill)(Vtbl&)) {
  static_assert(sizeof(Vtbl) / sizeof(void*) <= 128);
  Vtbl table;
  auto* slots = reinterpret_cast<void**>(&table);
  for (std::size_t i = 0; i < sizeof(Vtbl) / sizeof(void*); ++i) slots[i] = stubs[i];
  table.QueryInterface = reinterpret_cast<decltype(table.QueryInterface)>(&query_interface);
  table.AddRef = reinterpret_cast<decltype(table.AddRef)>(&add_ref);
  table.Release = reinterpret_cast<decltype(table.Release)>(&release);
  fill(table);
  return table;
}

template <class T, class Interface>
T* self_of(Interface* pointer) {
  return static_cast<T*>(reinterpret_cast<Object*>(pointer));
}

template <class T>
T* make(const void* vtable, const char* name, const IID& iid) {
  auto* object = new T();
  object->vtable = vtable;
  object->name = name;
  object->iid = &iid;
  object->destroy = [](Object* self) { delete static_cast<T*>(self); };
  return object;
}

template <class Interface>
Interface* as(Object* object) {
  return reinterpret_cast<Interface*>(object);
}

wchar_t* task_copy(const std::wstring& text) {
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy) std::copy(text.c_str(), text.c_str() + text.size() + 1, copy);
  return copy;
}

// Holds one reference to a COM object of the host.
template <class Interface>
struct Held {
  Interface* pointer = nullptr;
  Held() = default;
  explicit Held(Interface* p) : pointer(p) {
    if (pointer) pointer->lpVtbl->AddRef(pointer);
  }
  Held(const Held& other) : Held(other.pointer) {}
  Held& operator=(const Held&) = delete;
  ~Held() { reset(nullptr); }
  void reset(Interface* other) {
    if (other) other->lpVtbl->AddRef(other);
    if (pointer) pointer->lpVtbl->Release(pointer);
    pointer = other;
  }
};

// -- a resource response ---------------------------------------------------

struct Response : Object {
  Held<IStream> content;
  int status = 0;
  std::wstring reason;
  std::wstring headers;
};

ICoreWebView2WebResourceResponseVtbl response_vtable = stubbed<ICoreWebView2WebResourceResponseVtbl>(
    [](ICoreWebView2WebResourceResponseVtbl& table) {
      table.get_StatusCode = [](ICoreWebView2WebResourceResponse* self, int* status) {
        *status = self_of<Response>(self)->status;
        return S_OK;
      };
    });

// Reads until the stream reports its end, keeping the bytes of the last read.
std::string read_all(IStream* stream) {
  std::string bytes;
  if (!stream) return bytes;
  LARGE_INTEGER start{};
  stream->lpVtbl->Seek(stream, start, STREAM_SEEK_SET, nullptr);
  for (;;) {
    char buffer[4096];
    ULONG got = 0;
    const HRESULT read = stream->lpVtbl->Read(stream, buffer, sizeof buffer, &got);
    bytes.append(buffer, got);
    if (read != S_OK || got == 0) return bytes;
  }
}

// -- resource requests -----------------------------------------------------

struct Request : Object {
  std::wstring uri;
};

ICoreWebView2WebResourceRequestVtbl request_vtable = stubbed<ICoreWebView2WebResourceRequestVtbl>(
    [](ICoreWebView2WebResourceRequestVtbl& table) {
      table.get_Uri = [](ICoreWebView2WebResourceRequest* self, LPWSTR* uri) {
        *uri = task_copy(self_of<Request>(self)->uri);
        return S_OK;
      };
      table.get_Method = [](ICoreWebView2WebResourceRequest*, LPWSTR* method) {
        *method = task_copy(L"GET");
        return S_OK;
      };
    });

struct RequestArgs : Object {
  Request* request = nullptr;
  Response* response = nullptr;
  ~RequestArgs() {
    release(request);
    if (response) release(response);
  }
};

ICoreWebView2WebResourceRequestedEventArgsVtbl request_args_vtable =
    stubbed<ICoreWebView2WebResourceRequestedEventArgsVtbl>(
        [](ICoreWebView2WebResourceRequestedEventArgsVtbl& table) {
          table.get_Request = [](ICoreWebView2WebResourceRequestedEventArgs* self,
                                 ICoreWebView2WebResourceRequest** request) {
            auto* args = self_of<RequestArgs>(self);
            add_ref(args->request);
            *request = as<ICoreWebView2WebResourceRequest>(args->request);
            return S_OK;
          };
          table.put_Response = [](ICoreWebView2WebResourceRequestedEventArgs* self,
                                  ICoreWebView2WebResourceResponse* response) {
            auto* args = self_of<RequestArgs>(self);
            if (response && reinterpret_cast<Object*>(response)->vtable != &response_vtable)
              return E_INVALIDARG;
            if (args->response) release(args->response);
            args->response = response ? self_of<Response>(response) : nullptr;
            if (args->response) add_ref(args->response);
            return S_OK;
          };
          table.get_ResourceContext = [](ICoreWebView2WebResourceRequestedEventArgs*,
                                         COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) {
            *context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
            return S_OK;
          };
        });

// -- navigation events -----------------------------------------------------

struct NavigationStarting : Object {
  std::wstring uri;
  UINT64 id = 0;
  BOOL user_initiated = FALSE;
  BOOL cancel = FALSE;
};

ICoreWebView2NavigationStartingEventArgsVtbl starting_vtable =
    stubbed<ICoreWebView2NavigationStartingEventArgsVtbl>(
        [](ICoreWebView2NavigationStartingEventArgsVtbl& table) {
          table.get_Uri = [](ICoreWebView2NavigationStartingEventArgs* self, LPWSTR* uri) {
            *uri = task_copy(self_of<NavigationStarting>(self)->uri);
            return S_OK;
          };
          table.get_NavigationId = [](ICoreWebView2NavigationStartingEventArgs* self, UINT64* id) {
            *id = self_of<NavigationStarting>(self)->id;
            return S_OK;
          };
          table.get_IsUserInitiated = [](ICoreWebView2NavigationStartingEventArgs* self,
                                         BOOL* user) {
            *user = self_of<NavigationStarting>(self)->user_initiated;
            return S_OK;
          };
          // The fake follows no redirects.
          table.get_IsRedirected = [](ICoreWebView2NavigationStartingEventArgs*, BOOL* redirected) {
            *redirected = FALSE;
            return S_OK;
          };
          table.put_Cancel = [](ICoreWebView2NavigationStartingEventArgs* self, BOOL cancel) {
            self_of<NavigationStarting>(self)->cancel = cancel;
            return S_OK;
          };
        });

struct ContentLoading : Object {
  UINT64 id = 0;
};

ICoreWebView2ContentLoadingEventArgsVtbl content_loading_vtable =
    stubbed<ICoreWebView2ContentLoadingEventArgsVtbl>(
        [](ICoreWebView2ContentLoadingEventArgsVtbl& table) {
          table.get_IsErrorPage = [](ICoreWebView2ContentLoadingEventArgs*, BOOL* error_page) {
            *error_page = FALSE;
            return S_OK;
          };
          table.get_NavigationId = [](ICoreWebView2ContentLoadingEventArgs* self, UINT64* id) {
            *id = self_of<ContentLoading>(self)->id;
            return S_OK;
          };
        });

struct NavigationCompleted : Object {
  BOOL success = TRUE;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  UINT64 id = 0;
};

ICoreWebView2NavigationCompletedEventArgsVtbl completed_vtable =
    stubbed<ICoreWebView2NavigationCompletedEventArgsVtbl>(
        [](ICoreWebView2NavigationCompletedEventArgsVtbl& table) {
          table.get_IsSuccess = [](ICoreWebView2NavigationCompletedEventArgs* self, BOOL* success) {
            *success = self_of<NavigationCompleted>(self)->success;
            return S_OK;
          };
          table.get_NavigationId = [](ICoreWebView2NavigationCompletedEventArgs* self, UINT64* id) {
            *id = self_of<NavigationCompleted>(self)->id;
            return S_OK;
          };
          table.get_WebErrorStatus = [](ICoreWebView2NavigationCompletedEventArgs* self,
                                        COREWEBVIEW2_WEB_ERROR_STATUS* status) {
            *status = self_of<NavigationCompleted>(self)->status;
            return S_OK;
          };
        });

// -- settings --------------------------------------------------------------

struct Settings : Object {
  BOOL web_messages = TRUE;
  BOOL host_objects = TRUE;
  BOOL scripts = TRUE;
  BOOL dev_tools = TRUE;
};

ICoreWebView2SettingsVtbl settings_vtable = stubbed<ICoreWebView2SettingsVtbl>(
    [](ICoreWebView2SettingsVtbl& table) {
      table.put_IsWebMessageEnabled = [](ICoreWebView2Settings* self, BOOL value) {
        self_of<Settings>(self)->web_messages = value;
        record({"setting", "IsWebMessageEnabled", std::to_string(value)});
        return S_OK;
      };
      table.get_IsWebMessageEnabled = [](ICoreWebView2Settings* self, BOOL* value) {
        *value = self_of<Settings>(self)->web_messages;
        return S_OK;
      };
      table.put_AreHostObjectsAllowed = [](ICoreWebView2Settings* self, BOOL value) {
        self_of<Settings>(self)->host_objects = value;
        record({"setting", "AreHostObjectsAllowed", std::to_string(value)});
        return S_OK;
      };
      table.get_AreHostObjectsAllowed = [](ICoreWebView2Settings* self, BOOL* value) {
        *value = self_of<Settings>(self)->host_objects;
        return S_OK;
      };
      table.put_IsScriptEnabled = [](ICoreWebView2Settings* self, BOOL value) {
        self_of<Settings>(self)->scripts = value;
        record({"setting", "IsScriptEnabled", std::to_string(value)});
        return S_OK;
      };
      table.get_IsScriptEnabled = [](ICoreWebView2Settings* self, BOOL* value) {
        *value = self_of<Settings>(self)->scripts;
        return S_OK;
      };
      table.put_AreDevToolsEnabled = [](ICoreWebView2Settings* self, BOOL value) {
        self_of<Settings>(self)->dev_tools = value;
        record({"setting", "AreDevToolsEnabled", std::to_string(value)});
        return S_OK;
      };
      table.get_AreDevToolsEnabled = [](ICoreWebView2Settings* self, BOOL* value) {
        *value = self_of<Settings>(self)->dev_tools;
        return S_OK;
      };
    });

// -- the web view ----------------------------------------------------------

struct Environment;

struct WebView : Object {
  Settings* settings = nullptr;
  bool closed = false;
  std::vector<std::wstring> filters;
  std::map<INT64, Held<ICoreWebView2NavigationStartingEventHandler>> starting;
  std::map<INT64, Held<ICoreWebView2NavigationCompletedEventHandler>> completed;
  std::map<INT64, Held<ICoreWebView2ContentLoadingEventHandler>> content_loading;
  std::map<INT64, Held<ICoreWebView2WebResourceRequestedEventHandler>> requested;
  std::map<INT64, Held<ICoreWebView2ProcessFailedEventHandler>> failed;
  std::map<INT64, Held<ICoreWebView2NewWindowRequestedEventHandler>> new_window;
  std::map<INT64, Held<ICoreWebView2PermissionRequestedEventHandler>> permission;
  std::map<INT64, Held<ICoreWebView2LaunchingExternalUriSchemeEventHandler>> launching;
  INT64 next_token = 1;
  UINT64 next_navigation = 1;
  std::wstring document;  // what has loaded; scripts run there
  std::wstring error_page;  // the address of an error page shown since, if any
  COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL memory_level = COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL;
  ~WebView() { release(settings); }
};

bool matches(const std::wstring& pattern, const std::wstring& uri) {
  if (!pattern.empty() && pattern.back() == L'*')
    return uri.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
  return pattern == uri;
}

// Whether something accepts a connection at an "http://a.b.c.d:port/"
// address; any other address counts as reachable.
bool reachable(const std::wstring& uri) {
  const std::wstring scheme = L"http://";
  if (uri.compare(0, scheme.size(), scheme) != 0) return true;
  const std::wstring authority = uri.substr(scheme.size(), uri.find(L'/', scheme.size()) - scheme.size());
  const auto colon = authority.rfind(L':');
  if (colon == std::wstring::npos) return true;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(std::wcstoul(authority.c_str() + colon + 1, nullptr, 10)));
  if (InetPtonW(AF_INET, authority.substr(0, colon).c_str(), &address.sin_addr) != 1) return true;
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  const SOCKET connection = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  const bool connected =
      connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  closesocket(connection);
  return connected;
}

// Asks the host for a filtered resource, as the engine does; a navigation to
// an address no filter names succeeds without one where it can connect.
BOOL load(WebView* view, const std::wstring& uri) {
  bool filtered = false;
  for (const auto& pattern : view->filters) filtered = filtered || matches(pattern, uri);
  if (!filtered) return reachable(uri) ? TRUE : FALSE;
  auto* request = make<Request>(&request_vtable, "ICoreWebView2WebResourceRequest",
                                IID_ICoreWebView2WebResourceRequest);
  request->uri = uri;
  auto* args = make<RequestArgs>(&request_args_vtable, "ICoreWebView2WebResourceRequestedEventArgs",
                                 IID_ICoreWebView2WebResourceRequestedEventArgs);
  args->request = request;
  auto handlers = view->requested;
  for (auto& [token, handler] : handlers)
    handler.pointer->lpVtbl->Invoke(handler.pointer, as<ICoreWebView2>(view),
                                    as<ICoreWebView2WebResourceRequestedEventArgs>(args));
  BOOL success = FALSE;
  if (Response* response = args->response) {
    record({"response", utf8(uri.c_str()), std::to_string(response->status),
            utf8(response->reason.c_str()), utf8(response->headers.c_str()),
            read_all(response->content.pointer)});
    success = response->status == 200;
  } else {
    record({"response", utf8(uri.c_str()), "none", "", "", ""});
  }
  release(args);
  return success;
}

void navigate_later(WebView* view, std::wstring uri, BOOL user_initiated = FALSE) {
  add_ref(view);
  const UINT64 id = view->next_navigation++;
  auto cancelled = std::make_shared<bool>(false);
  Later::instance().post([view, uri, id, user_initiated, cancelled] {
    if (!view->closed) {
      auto* starting = make<NavigationStarting>(&starting_vtable, "ICoreWebView2NavigationStartingEventArgs",
                                                IID_ICoreWebView2NavigationStartingEventArgs);
      starting->uri = uri;
      starting->id = id;
      starting->user_initiated = user_initiated;
      auto handlers = view->starting;
      for (auto& [token, handler] : handlers)
        handler.pointer->lpVtbl->Invoke(handler.pointer, as<ICoreWebView2>(view),
                                        as<ICoreWebView2NavigationStartingEventArgs>(starting));
      *cancelled = starting->cancel != FALSE;
      if (*cancelled) record({"cancelled", utf8(uri.c_str())});
      release(starting);
    }
    // Loading takes a turn of the loop of its own, as a real page does.
    Later::instance().post([view, uri, id, cancelled] {
      if (!view->closed) {
        auto* completed = make<NavigationCompleted>(&completed_vtable, "ICoreWebView2NavigationCompletedEventArgs",
                                                    IID_ICoreWebView2NavigationCompletedEventArgs);
        completed->id = id;
        // As the engine does, a navigation asked for later cancels this one;
        // one that a NavigationStarting handler cancelled was recorded then.
        const bool superseded = view->next_navigation != id + 1;
        if (*cancelled || superseded) {
          completed->success = FALSE;
          completed->status = COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED;
          if (!*cancelled) record({"cancelled", utf8(uri.c_str())});
        } else {
          completed->success = load(view, uri);
          if (!completed->success && !reachable(uri)) {
            completed->status = COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT;
            view->error_page = uri;
            record({"unreachable", utf8(uri.c_str())});
          }
        }
        if (completed->success) {
          view->document = uri;
          view->error_page.clear();
          auto* content = make<ContentLoading>(&content_loading_vtable, "ICoreWebView2ContentLoadingEventArgs",
                                               IID_ICoreWebView2ContentLoadingEventArgs);
          content->id = id;
          auto loading = view->content_loading;
          for (auto& [token, handler] : loading)
            handler.pointer->lpVtbl->Invoke(handler.pointer, as<ICoreWebView2>(view),
                                            as<ICoreWebView2ContentLoadingEventArgs>(content));
          release(content);
          record({"loaded", utf8(uri.c_str())});
        }
        auto handlers = view->completed;
        for (auto& [token, handler] : handlers)
          handler.pointer->lpVtbl->Invoke(handler.pointer, as<ICoreWebView2>(view),
                                          as<ICoreWebView2NavigationCompletedEventArgs>(completed));
        release(completed);
      }
      release(view);
    });
  });
}

template <class Handler>
HRESULT add_handler(WebView* view, std::map<INT64, Held<Handler>>& handlers, Handler* handler,
                    EventRegistrationToken* token) {
  if (view->closed) return invalid_state;
  if (!handler || !token) return E_INVALIDARG;
  token->value = view->next_token++;
  handlers.emplace(token->value, Held<Handler>(handler));
  return S_OK;
}

ICoreWebView2Vtbl web_view_vtable = stubbed<ICoreWebView2Vtbl>([](ICoreWebView2Vtbl& table) {
  table.get_Settings = [](ICoreWebView2* self, ICoreWebView2Settings** settings) {
    auto* view = self_of<WebView>(self);
    if (view->closed) return invalid_state;
    add_ref(view->settings);
    *settings = as<ICoreWebView2Settings>(view->settings);
    return S_OK;
  };
  table.get_Source = [](ICoreWebView2* self, LPWSTR* uri) {
    auto* view = self_of<WebView>(self);
    *uri = task_copy(view->error_page.empty() ? view->document : view->error_page);
    return S_OK;
  };
  table.Navigate = [](ICoreWebView2* self, LPCWSTR uri) {
    auto* view = self_of<WebView>(self);
    if (view->closed) return invalid_state;
    if (!uri) return E_INVALIDARG;
    record({"navigate", utf8(uri)});
    navigate_later(view, uri);
    return S_OK;
  };
  table.ExecuteScript = [](ICoreWebView2* self, LPCWSTR script,
                           ICoreWebView2ExecuteScriptCompletedHandler* handler) {
    auto* view = self_of<WebView>(self);
    if (view->closed) return invalid_state;
    if (!script) return E_INVALIDARG;
    record({"script", view->document.empty() ? "-" : utf8(view->document.c_str()), utf8(script)});
    if (handler) {
      Held<ICoreWebView2ExecuteScriptCompletedHandler> held(handler);
      Later::instance().post([held] { held.pointer->lpVtbl->Invoke(held.pointer, S_OK, L"null"); });
    }
    return S_OK;
  };
  table.AddWebResourceRequestedFilter = [](ICoreWebView2* self, LPCWSTR uri,
                                           COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    auto* view = self_of<WebView>(self);
    if (view->closed) return invalid_state;
    if (!uri) return E_INVALIDARG;
    record({"filter", utf8(uri), std::to_string(static_cast<int>(context))});
    view->filters.emplace_back(uri);
    return S_OK;
  };
  table.add_NavigationStarting = [](ICoreWebView2* self,
                                    ICoreWebView2NavigationStartingEventHandler* handler,
                                    EventRegistrationToken* token) {
    auto* view = self_of<WebView>(self);
    return add_handler(view, view->starting, handler, token);
  };
  table.remove_NavigationStarting = [](ICoreWebView2* self, EventRegistrationToken token) {
    self_of<WebView>(self)->starting.erase(token.value);
    return S_OK;
  };
  table.add_NavigationCompleted = [](ICoreWebView2* self,
                                     ICoreWebView2NavigationCompletedEventHandler* handler,
                                     EventRegistrationToken* token) {
    auto* view = self_of<WebView>(self);
    return add_handler(view, view->completed, handler, token);
  };
  table.remove_NavigationCompleted = [](ICoreWebView2* self, EventRegistrationToken token) {
    self_of<WebView>(self)->completed.erase(token.value);
    return S_OK;
  };
  table.add_ContentLoading = [](ICoreWebView2* self, ICoreWebView2ContentLoadingEventHandler* handler,
                                EventRegistrationToken* token) {
    auto* view = self_of<WebView>(self);
    return add_handler(view, view->content_loading, handler, token);
  };
  table.remove_ContentLoading = [](ICoreWebView2* self, EventRegistrationToken token) {
    self_of<WebView>(self)->content_loading.erase(token.value);
    return S_OK;
  };
  table.add_WebResourceRequested = [](ICoreWebView2* self,
                                      ICoreWebView2WebResourceRequestedEventHandler* handler,
                                      EventRegistrationToken* token) {
    auto* view = self_of<WebView>(self);
    return add_handler(view, view->requested, handler, token);
  };
  table.remove_WebResourceRequested = [](ICoreWebView2* self, EventRegistrationToken token) {
    self_of<WebView>(self)->requested.erase(token.value);
    return S_OK;
  };
  table.add_ProcessFailed = [](ICoreWebView2* self, ICoreWebView2ProcessFailedEventHandler* handler,
                               EventRegistrationToken* token) {
    auto* view = self_of<WebView>(self);
    return add_handler(view, view->failed, handler, token);
  };
  table.remove_ProcessFailed = [](ICoreWebView2* self, EventRegistrationToken token) {
    self_of<WebView>(self)->failed.erase(token.value);
    return S_OK;
  };
  table.add_NewWindowRequested = [](ICoreWebView2* self,
                                    ICoreWebView2NewWindowRequestedEventHandler* handler,
                                    EventRegistrationToken* token) {
    auto* view = self_of<WebView>(self);
    return add_handler(view, view->new_window, handler, token);
  };
  table.remove_NewWindowRequested = [](ICoreWebView2* self, EventRegistrationToken token) {
    self_of<WebView>(self)->new_window.erase(token.value);
    return S_OK;
  };
  table.add_PermissionRequested = [](ICoreWebView2* self,
                                     ICoreWebView2PermissionRequestedEventHandler* handler,
                                     EventRegistrationToken* token) {
    auto* view = self_of<WebView>(self);
    return add_handler(view, view->permission, handler, token);
  };
  table.remove_PermissionRequested = [](ICoreWebView2* self, EventRegistrationToken token) {
    self_of<WebView>(self)->permission.erase(token.value);
    return S_OK;
  };
});

// An object that answers for the later `versions` of its interface too,
// unless it plays an older runtime.
template <std::size_t count>
HRESULT answer_versions(Object* object, REFIID iid, void** out, const IID* const (&versions)[count]) {
  if (out && read_settings()["runtime"] != "old")
    for (const IID* version : versions)
      if (IsEqualIID(iid, *version)) {
        add_ref(object);
        *out = object;
        return S_OK;
      }
  return query_interface(object, iid, out);
}

// The eighteenth version, whose table begins with the first's; the web view
// answers for every version up to it, unless it plays an older runtime.
HRESULT STDMETHODCALLTYPE web_view_query_interface(ICoreWebView2_18* self, REFIID iid, void** out) {
  const IID* versions[] = {&IID_ICoreWebView2_2,  &IID_ICoreWebView2_3,  &IID_ICoreWebView2_4,
                           &IID_ICoreWebView2_5,  &IID_ICoreWebView2_6,  &IID_ICoreWebView2_7,
                           &IID_ICoreWebView2_8,  &IID_ICoreWebView2_9,  &IID_ICoreWebView2_10,
                           &IID_ICoreWebView2_11, &IID_ICoreWebView2_12, &IID_ICoreWebView2_13,
                           &IID_ICoreWebView2_14, &IID_ICoreWebView2_15, &IID_ICoreWebView2_16,
                           &IID_ICoreWebView2_17, &IID_ICoreWebView2_18, &IID_ICoreWebView2_19};
  return answer_versions(reinterpret_cast<Object*>(self), iid, out, versions);
}

ICoreWebView2_18Vtbl web_view_18_vtable = stubbed<ICoreWebView2_18Vtbl>([](ICoreWebView2_18Vtbl& table) {
  std::memcpy(&table, &web_view_vtable, sizeof web_view_vtable);
  table.QueryInterface = &web_view_query_interface;
  table.add_LaunchingExternalUriScheme =
      [](ICoreWebView2_18* self, ICoreWebView2LaunchingExternalUriSchemeEventHandler* handler,
         EventRegistrationToken* token) {
        auto* view = self_of<WebView>(self);
        return add_handler(view, view->launching, handler, token);
      };
  table.remove_LaunchingExternalUriScheme = [](ICoreWebView2_18* self, EventRegistrationToken token) {
    self_of<WebView>(self)->launching.erase(token.value);
    return S_OK;
  };
});

// The nineteenth version, whose table begins with the eighteenth's.
ICoreWebView2_19Vtbl web_view_19_vtable = stubbed<ICoreWebView2_19Vtbl>([](ICoreWebView2_19Vtbl& table) {
  std::memcpy(&table, &web_view_18_vtable, sizeof web_view_18_vtable);
  table.put_MemoryUsageTargetLevel = [](ICoreWebView2_19* self,
                                        COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level) {
    auto* view = self_of<WebView>(self);
    if (view->closed) return invalid_state;
    view->memory_level = level;
    record({"memory", std::to_string(static_cast<int>(level))});
    return S_OK;
  };
  table.get_MemoryUsageTargetLevel = [](ICoreWebView2_19* self,
                                        COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL* level) {
    *level = self_of<WebView>(self)->memory_level;
    return S_OK;
  };
});

// -- what a page asks of the host ------------------------------------------

struct NewWindowArgs : Object {
  std::wstring uri;
  BOOL user_initiated = FALSE;
  BOOL handled = FALSE;
};

ICoreWebView2NewWindowRequestedEventArgsVtbl new_window_vtable =
    stubbed<ICoreWebView2NewWindowRequestedEventArgsVtbl>(
        [](ICoreWebView2NewWindowRequestedEventArgsVtbl& table) {
          table.get_Uri = [](ICoreWebView2NewWindowRequestedEventArgs* self, LPWSTR* uri) {
            *uri = task_copy(self_of<NewWindowArgs>(self)->uri);
            return S_OK;
          };
          table.get_IsUserInitiated = [](ICoreWebView2NewWindowRequestedEventArgs* self, BOOL* user) {
            *user = self_of<NewWindowArgs>(self)->user_initiated;
            return S_OK;
          };
          table.put_Handled = [](ICoreWebView2NewWindowRequestedEventArgs* self, BOOL handled) {
            self_of<NewWindowArgs>(self)->handled = handled;
            return S_OK;
          };
        });

struct SchemeArgs : Object {
  std::wstring uri;
  BOOL user_initiated = FALSE;
  BOOL cancel = FALSE;
};

ICoreWebView2LaunchingExternalUriSchemeEventArgsVtbl scheme_vtable =
    stubbed<ICoreWebView2LaunchingExternalUriSchemeEventArgsVtbl>(
        [](ICoreWebView2LaunchingExternalUriSchemeEventArgsVtbl& table) {
          table.get_Uri = [](ICoreWebView2LaunchingExternalUriSchemeEventArgs* self, LPWSTR* uri) {
            *uri = task_copy(self_of<SchemeArgs>(self)->uri);
            return S_OK;
          };
          table.get_IsUserInitiated = [](ICoreWebView2LaunchingExternalUriSchemeEventArgs* self,
                                         BOOL* user) {
            *user = self_of<SchemeArgs>(self)->user_initiated;
            return S_OK;
          };
          table.put_Cancel = [](ICoreWebView2LaunchingExternalUriSchemeEventArgs* self, BOOL cancel) {
            self_of<SchemeArgs>(self)->cancel = cancel;
            return S_OK;
          };
        });

struct PermissionArgs : Object {
  std::wstring uri;
  COREWEBVIEW2_PERMISSION_KIND kind{};
  BOOL user_initiated = FALSE;
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  BOOL saves = TRUE;
};

// The third version, reached by QueryInterface; its table begins with the
// first's.
ICoreWebView2PermissionRequestedEventArgs3Vtbl permission_vtable =
    stubbed<ICoreWebView2PermissionRequestedEventArgs3Vtbl>(
        [](ICoreWebView2PermissionRequestedEventArgs3Vtbl& table) {
          table.get_Uri = [](ICoreWebView2PermissionRequestedEventArgs3* self, LPWSTR* uri) {
            *uri = task_copy(self_of<PermissionArgs>(self)->uri);
            return S_OK;
          };
          table.get_PermissionKind = [](ICoreWebView2PermissionRequestedEventArgs3* self,
                                        COREWEBVIEW2_PERMISSION_KIND* kind) {
            *kind = self_of<PermissionArgs>(self)->kind;
            return S_OK;
          };
          table.get_IsUserInitiated = [](ICoreWebView2PermissionRequestedEventArgs3* self, BOOL* user) {
            *user = self_of<PermissionArgs>(self)->user_initiated;
            return S_OK;
          };
          table.put_State = [](ICoreWebView2PermissionRequestedEventArgs3* self,
                               COREWEBVIEW2_PERMISSION_STATE state) {
            self_of<PermissionArgs>(self)->state = state;
            return S_OK;
          };
          table.put_SavesInProfile = [](ICoreWebView2PermissionRequestedEventArgs3* self, BOOL saves) {
            self_of<PermissionArgs>(self)->saves = saves;
            return S_OK;
          };
        });

template <class Handler, class Args>
void raise(WebView* view, std::map<INT64, Held<Handler>>& handlers, Object* args) {
  auto called = handlers;
  for (auto& [token, handler] : called)
    handler.pointer->lpVtbl->Invoke(handler.pointer, as<ICoreWebView2>(view), as<Args>(args));
}

// -- the controller --------------------------------------------------------

struct Controller : Object {
  WebView* view = nullptr;
  HWND parent = nullptr;
  RECT bounds{};
  BOOL visible = TRUE;
  Object* environment = nullptr;  // the one that made it, held
  ~Controller() {
    release(view);
    if (environment) release(environment);
  }
};

// Its browser process ends once its web view is closed (environment.cpp's
// part below).
void browser_process_ends(Object* environment);

// The second version, which ICoreWebView2Controller's users reach by
// QueryInterface; its table begins with the first's.
ICoreWebView2Controller2Vtbl controller_vtable = stubbed<ICoreWebView2Controller2Vtbl>(
    [](ICoreWebView2Controller2Vtbl& table) {
      table.put_DefaultBackgroundColor = [](ICoreWebView2Controller2* self, COREWEBVIEW2_COLOR color) {
        if (self_of<Controller>(self)->view->closed) return invalid_state;
        record({"background", std::to_string(color.A), std::to_string(color.R),
                std::to_string(color.G), std::to_string(color.B)});
        return S_OK;
      };
      table.put_Bounds = [](ICoreWebView2Controller2* self, RECT bounds) {
        auto* controller = self_of<Controller>(self);
        if (controller->view->closed) return invalid_state;
        controller->bounds = bounds;
        record({"bounds", std::to_string(bounds.left), std::to_string(bounds.top),
                std::to_string(bounds.right), std::to_string(bounds.bottom)});
        return S_OK;
      };
      table.get_Bounds = [](ICoreWebView2Controller2* self, RECT* bounds) {
        *bounds = self_of<Controller>(self)->bounds;
        return S_OK;
      };
      table.put_IsVisible = [](ICoreWebView2Controller2* self, BOOL visible) {
        auto* controller = self_of<Controller>(self);
        if (controller->view->closed) return invalid_state;
        controller->visible = visible;
        record({"visible", std::to_string(visible)});
        return S_OK;
      };
      table.get_IsVisible = [](ICoreWebView2Controller2* self, BOOL* visible) {
        *visible = self_of<Controller>(self)->visible;
        return S_OK;
      };
      table.MoveFocus = [](ICoreWebView2Controller2* self, COREWEBVIEW2_MOVE_FOCUS_REASON) {
        if (self_of<Controller>(self)->view->closed) return invalid_state;
        record({"focus"});
        return S_OK;
      };
      table.NotifyParentWindowPositionChanged = [](ICoreWebView2Controller2* self) {
        if (self_of<Controller>(self)->view->closed) return invalid_state;
        record({"moved"});
        return S_OK;
      };
      table.get_ParentWindow = [](ICoreWebView2Controller2* self, HWND* parent) {
        *parent = self_of<Controller>(self)->parent;
        return S_OK;
      };
      table.Close = [](ICoreWebView2Controller2* self) {
        auto* controller = self_of<Controller>(self);
        if (controller->view->closed) return invalid_state;
        controller->view->closed = true;
        controller->view->starting.clear();
        controller->view->completed.clear();
        controller->view->requested.clear();
        controller->view->error_page.clear();
        record({"close"});
        if (controller->environment) browser_process_ends(controller->environment);
        return S_OK;
      };
      table.get_CoreWebView2 = [](ICoreWebView2Controller2* self, ICoreWebView2** view) {
        auto* controller = self_of<Controller>(self);
        if (controller->view->closed) return invalid_state;
        add_ref(controller->view);
        *view = as<ICoreWebView2>(controller->view);
        return S_OK;
      };
    });

// -- the environment -------------------------------------------------------

struct Environment : Object {
  bool browser_exited = false;
  std::map<INT64, Held<ICoreWebView2NewBrowserVersionAvailableEventHandler>> new_version;
  std::map<INT64, Held<ICoreWebView2BrowserProcessExitedEventHandler>> process_exited;
  INT64 next_token = 1;
};

// What the last creations made, for the failures a test raises.
Environment* live_environment = nullptr;
WebView* live_view = nullptr;

template <class T>
void keep_live(T*& slot, T* object) {
  add_ref(object);
  if (slot) release(slot);
  slot = object;
}

struct ProcessFailedArgs : Object {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
};

ICoreWebView2ProcessFailedEventArgsVtbl process_failed_vtable =
    stubbed<ICoreWebView2ProcessFailedEventArgsVtbl>([](ICoreWebView2ProcessFailedEventArgsVtbl& table) {
      table.get_ProcessFailedKind = [](ICoreWebView2ProcessFailedEventArgs* self,
                                       COREWEBVIEW2_PROCESS_FAILED_KIND* kind) {
        *kind = self_of<ProcessFailedArgs>(self)->kind;
        return S_OK;
      };
    });

void follow_link_to_embedded_page() {
  WebView* view = live_view;
  if (view && !view->closed) navigate_later(view, L"https://talvane.localhost/index.html", TRUE);
}

void make_page_request(WPARAM what, ATOM address) {
  wchar_t text[256] = {};
  GlobalGetAtomNameW(address, text, 256);
  const std::wstring uri = text;
  const BOOL user = (what & 0x100) ? TRUE : FALSE;
  WebView* view = live_view;
  if (!view || view->closed) return;
  add_ref(view);
  switch (what & 0xff) {
    case 0:
      navigate_later(view, uri, user);
      break;
    case 1: {
      auto* args = make<NewWindowArgs>(&new_window_vtable, "ICoreWebView2NewWindowRequestedEventArgs",
                                       IID_ICoreWebView2NewWindowRequestedEventArgs);
      args->uri = uri;
      args->user_initiated = user;
      raise<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2NewWindowRequestedEventArgs>(
          view, view->new_window, args);
      record({"new-window", utf8(uri.c_str()), std::to_string(args->handled)});
      release(args);
      break;
    }
    case 2: {
      auto* args = make<SchemeArgs>(&scheme_vtable, "ICoreWebView2LaunchingExternalUriSchemeEventArgs",
                                    IID_ICoreWebView2LaunchingExternalUriSchemeEventArgs);
      args->uri = uri;
      args->user_initiated = user;
      raise<ICoreWebView2LaunchingExternalUriSchemeEventHandler,
            ICoreWebView2LaunchingExternalUriSchemeEventArgs>(view, view->launching, args);
      record({"scheme", utf8(uri.c_str()), std::to_string(args->cancel)});
      release(args);
      break;
    }
    case 3: {
      auto* args = make<PermissionArgs>(&permission_vtable, "ICoreWebView2PermissionRequestedEventArgs3",
                                        IID_ICoreWebView2PermissionRequestedEventArgs3);
      args->base_iid = &IID_ICoreWebView2PermissionRequestedEventArgs;
      args->uri = uri;
      args->kind = static_cast<COREWEBVIEW2_PERMISSION_KIND>((what >> 16) & 0xff);
      args->user_initiated = user;
      raise<ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2PermissionRequestedEventArgs>(
          view, view->permission, args);
      record({"permission", std::to_string(static_cast<int>(args->kind)),
              std::to_string(static_cast<int>(args->state)), std::to_string(args->saves)});
      release(args);
      break;
    }
  }
  release(view);
}

void raise_process_failure(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  WebView* view = live_view;
  if (!view || view->closed) return;
  record({"process-failed", std::to_string(static_cast<int>(kind))});
  const bool browser = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
  if (browser) {
    view->closed = true;
    if (live_environment) live_environment->browser_exited = true;
  }
  auto* args = make<ProcessFailedArgs>(&process_failed_vtable, "ICoreWebView2ProcessFailedEventArgs",
                                       IID_ICoreWebView2ProcessFailedEventArgs);
  args->kind = kind;
  add_ref(view);
  auto handlers = view->failed;
  for (auto& [token, handler] : handlers)
    handler.pointer->lpVtbl->Invoke(handler.pointer, as<ICoreWebView2>(view),
                                    as<ICoreWebView2ProcessFailedEventArgs>(args));
  if (browser) {
    view->starting.clear();
    view->completed.clear();
    view->requested.clear();
    view->error_page.clear();
  }
  release(view);
  release(args);
}

ICoreWebView2EnvironmentVtbl environment_vtable = stubbed<ICoreWebView2EnvironmentVtbl>(
    [](ICoreWebView2EnvironmentVtbl& table) {
      table.CreateCoreWebView2Controller =
          [](ICoreWebView2Environment* self, HWND parent,
             ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
            if (!handler) return E_INVALIDARG;
            record({"controller", IsWindow(parent) ? "1" : "0"});
            if (self_of<Environment>(self)->browser_exited) return invalid_state;
            static unsigned long made = 0;
            const HRESULT result = made++ < setting_number("controller_failures", ULONG_MAX)
                                       ? setting_result("controller_result")
                                       : S_OK;
            Held<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> held(handler);
            Later::instance().post([held, parent, result, self] {
              if (FAILED(result)) {
                held.pointer->lpVtbl->Invoke(held.pointer, result, nullptr);
                return;
              }
              auto* controller = make<Controller>(&controller_vtable, "ICoreWebView2Controller2",
                                                  IID_ICoreWebView2Controller2);
              controller->base_iid = &IID_ICoreWebView2Controller;
              controller->parent = parent;
              controller->environment = reinterpret_cast<Object*>(self);
              add_ref(controller->environment);
              controller->view = make<WebView>(&web_view_19_vtable, "ICoreWebView2", IID_ICoreWebView2);
              controller->view->settings =
                  make<Settings>(&settings_vtable, "ICoreWebView2Settings", IID_ICoreWebView2Settings);
              keep_live(live_view, controller->view);
              held.pointer->lpVtbl->Invoke(held.pointer, S_OK, as<ICoreWebView2Controller>(controller));
              release(controller);
            });
            return S_OK;
          };
      table.CreateWebResourceResponse = [](ICoreWebView2Environment*, IStream* content, int status,
                                           LPCWSTR reason, LPCWSTR headers,
                                           ICoreWebView2WebResourceResponse** out) {
        if (!out) return E_POINTER;
        auto* response = make<Response>(&response_vtable, "ICoreWebView2WebResourceResponse",
                                        IID_ICoreWebView2WebResourceResponse);
        response->content.reset(content);
        response->status = status;
        response->reason = reason ? reason : L"";
        response->headers = headers ? headers : L"";
        *out = as<ICoreWebView2WebResourceResponse>(response);
        return S_OK;
      };
    });

// -- the environment's later versions ---------------------------------------

struct BrowserExitedArgs : Object {
  COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind = COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL;
};

ICoreWebView2BrowserProcessExitedEventArgsVtbl browser_exited_vtable =
    stubbed<ICoreWebView2BrowserProcessExitedEventArgsVtbl>(
        [](ICoreWebView2BrowserProcessExitedEventArgsVtbl& table) {
          table.get_BrowserProcessExitKind = [](ICoreWebView2BrowserProcessExitedEventArgs* self,
                                                COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* kind) {
            *kind = self_of<BrowserExitedArgs>(self)->kind;
            return S_OK;
          };
          table.get_BrowserProcessId = [](ICoreWebView2BrowserProcessExitedEventArgs*, UINT32* id) {
            *id = GetCurrentProcessId();
            return S_OK;
          };
        });

// Once its web view is closed, as with the runtime, a moment later and
// through the caller's loop; only to an environment that listens.
void browser_process_ends(Object* object) {
  auto* environment = static_cast<Environment*>(object);
  if (environment->process_exited.empty()) return;
  add_ref(environment);
  Later::instance().post_after(static_cast<DWORD>(setting_number("browser_exit_delay_ms", 200)), [environment] {
    record({"browser-exited"});
    auto* args = make<BrowserExitedArgs>(&browser_exited_vtable, "ICoreWebView2BrowserProcessExitedEventArgs",
                                         IID_ICoreWebView2BrowserProcessExitedEventArgs);
    auto handlers = environment->process_exited;
    for (auto& [token, handler] : handlers)
      handler.pointer->lpVtbl->Invoke(handler.pointer, as<ICoreWebView2Environment>(environment),
                                      as<ICoreWebView2BrowserProcessExitedEventArgs>(args));
    release(args);
    release(environment);
  });
}

void announce_new_version() {
  Environment* environment = live_environment;
  if (!environment) return;
  record({"new-version"});
  add_ref(environment);
  auto handlers = environment->new_version;
  for (auto& [token, handler] : handlers)
    handler.pointer->lpVtbl->Invoke(handler.pointer, as<ICoreWebView2Environment>(environment), nullptr);
  release(environment);
}

template <class Handler>
HRESULT add_environment_handler(Environment* environment, std::map<INT64, Held<Handler>>& handlers,
                                Handler* handler, EventRegistrationToken* token) {
  if (!handler || !token) return E_INVALIDARG;
  token->value = environment->next_token++;
  handlers.emplace(token->value, Held<Handler>(handler));
  return S_OK;
}

// The fifth version, whose table begins with the first's; the environment
// answers for every version up to it, unless it plays an older runtime.
HRESULT STDMETHODCALLTYPE environment_query_interface(ICoreWebView2Environment5* self, REFIID iid,
                                                      void** out) {
  const IID* versions[] = {&IID_ICoreWebView2Environment2, &IID_ICoreWebView2Environment3,
                           &IID_ICoreWebView2Environment4, &IID_ICoreWebView2Environment5};
  return answer_versions(reinterpret_cast<Object*>(self), iid, out, versions);
}

ICoreWebView2Environment5Vtbl environment_5_vtable =
    stubbed<ICoreWebView2Environment5Vtbl>([](ICoreWebView2Environment5Vtbl& table) {
      std::memcpy(&table, &environment_vtable, sizeof environment_vtable);
      table.QueryInterface = &environment_query_interface;
      table.add_NewBrowserVersionAvailable =
          [](ICoreWebView2Environment5* self, ICoreWebView2NewBrowserVersionAvailableEventHandler* handler,
             EventRegistrationToken* token) {
            auto* environment = self_of<Environment>(self);
            return add_environment_handler(environment, environment->new_version, handler, token);
          };
      table.remove_NewBrowserVersionAvailable = [](ICoreWebView2Environment5* self,
                                                   EventRegistrationToken token) {
        self_of<Environment>(self)->new_version.erase(token.value);
        return S_OK;
      };
      table.add_BrowserProcessExited =
          [](ICoreWebView2Environment5* self, ICoreWebView2BrowserProcessExitedEventHandler* handler,
             EventRegistrationToken* token) {
            auto* environment = self_of<Environment>(self);
            return add_environment_handler(environment, environment->process_exited, handler, token);
          };
      table.remove_BrowserProcessExited = [](ICoreWebView2Environment5* self, EventRegistrationToken token) {
        self_of<Environment>(self)->process_exited.erase(token.value);
        return S_OK;
      };
    });

}  // namespace

namespace {

std::string taken(LPWSTR text) {
  std::string copy = utf8(text);
  CoTaskMemFree(text);
  return copy;
}

void record_options(ICoreWebView2EnvironmentOptions* options) {
  LPWSTR arguments = nullptr;
  LPWSTR version = nullptr;
  options->lpVtbl->get_AdditionalBrowserArguments(options, &arguments);
  options->lpVtbl->get_TargetCompatibleBrowserVersion(options, &version);
  record({"options", taken(arguments), taken(version)});
}

}  // namespace

// -- the loader's entries, exported by WebView2Loader.def --------------------

extern "C" {

HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  record({"environment", utf8(browser_folder), utf8(user_data_folder), options ? "1" : "0"});
  if (options) record_options(options);
  if (const HRESULT result = setting_result("create_result"); FAILED(result)) return result;
  if (!handler) return E_INVALIDARG;
  Held<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> held(handler);
  const DWORD delay_ms = setting_number("environment_delay_ms", 0);
  Later::instance().post_after(delay_ms, [held] {
    auto* environment = make<Environment>(&environment_5_vtable, "ICoreWebView2Environment",
                                          IID_ICoreWebView2Environment);
    keep_live(live_environment, environment);
    held.pointer->lpVtbl->Invoke(held.pointer, S_OK, as<ICoreWebView2Environment>(environment));
    release(environment);
  });
  return S_OK;
}

HRESULT STDAPICALLTYPE CreateCoreWebView2Environment(
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  return CreateCoreWebView2EnvironmentWithOptions(nullptr, nullptr, nullptr, handler);
}

HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(
    PCWSTR, LPWSTR* version) {
  if (!version) return E_POINTER;
  *version = task_copy(L"0.0.0.0 fake");
  return S_OK;
}

HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionStringWithOptions(
    PCWSTR folder, ICoreWebView2EnvironmentOptions*, LPWSTR* version) {
  return GetAvailableCoreWebView2BrowserVersionString(folder, version);
}

HRESULT STDAPICALLTYPE CompareBrowserVersions(PCWSTR, PCWSTR, int* result) {
  if (!result) return E_POINTER;
  *result = 0;
  return S_OK;
}

}  // extern "C"
