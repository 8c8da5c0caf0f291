// Drives a running talvane.exe from another program under the same Wine
// server, the way Windows itself would reach it: it finds the main window
// and the tray's window by class, posts the tray callback, WM_CLOSE and
// WM_COMMAND, reads visibility, size and the open menu. One step per run:
//
//   gui_driver window WAIT_MS         "<visible> <client width> <client height> <title>"
//   gui_driver wait-visible 0|1 WAIT_MS
//   gui_driver wait-restored WAIT_MS  until the main window is visible and not minimized
//   gui_driver close [WINDOW]         sends WM_CLOSE to the main window, or to the tray's
//                                     ("tray") or the session-end watcher's ("session"),
//                                     and returns once it was handled
//   gui_driver exists WINDOW          whether that window exists: "1" or "0"
//   gui_driver minimize               minimizes the main window as its title bar would
//   gui_driver moving                 sends WM_MOVING, as a drag of the title bar does
//   gui_driver shrink                 asks for a main window of 100 x 100 and prints the
//                                     client size it got, "<width> <height>"
//   gui_driver resize W H             the same for a main window of W x H
//   gui_driver tray EVENT...          posts the version-4 tray callback for each
//                                     event: lbuttondown lbuttonup select
//                                     lbuttondblclk rbuttondown rbuttonup contextmenu
//                                     keyselect (Enter or Space on the focused icon)
//   gui_driver pick N WAIT_MS         chooses item N (from 1) of the open popup menu
//   gui_driver no-menu WAIT_MS        succeeds when no popup menu opens
//   gui_driver command N              posts WM_COMMAND N to the tray's window
//   gui_driver placement              the main window's frame and its monitor's work area,
//                                     "<left> <top> <right> <bottom>" a line each
//   gui_driver block-icon WAIT_MS     once the tray's window exists, adds an icon of its own
//                                     under that window and the application's icon id, so
//                                     that the application's own add fails, as when Explorer
//                                     does not answer in time
//   gui_driver drop-icon              removes the tray icon, as a restarting Explorer loses it
//   gui_driver taskbar-created        broadcasts TaskbarCreated, as a restarted Explorer does
//   gui_driver engine-fail KIND       has the fake engine raise a process failure of KIND
//                                     (browser, render, unresponsive, frame, gpu)
//   gui_driver follow-link            has the fake engine's page follow a link, as a
//                                     click does, to the embedded origin's index.html
//   gui_driver page-request WHAT GESTURE ADDRESS [KIND]
//                                     has the fake engine's page ask for ADDRESS: WHAT is
//                                     lead, new-window, scheme or permission (of
//                                     COREWEBVIEW2_PERMISSION_KIND KIND), GESTURE 1 when a
//                                     user's gesture began it
//   gui_driver processes NAME         how many processes run the program NAME
//   gui_driver terminate NAME CODE    ends every process of the program NAME with exit
//                                     code CODE, as a crash does (Wine's taskkill /F
//                                     ends them with 0)
//   gui_driver dialog TITLE WAIT_MS   the texts of the visible dialog box TITLE (a message
//                                     box, an installer's window) and of its controls,
//                                     a line each
//   gui_driver dialog-icon TITLE      which standard icon that dialog box shows: warning,
//                                     error, question, information or none
//   gui_driver answer TITLE ID        posts WM_COMMAND ID to that window, as a
//                                     click on its button ID does (IDOK 1, IDCANCEL 2)
//   gui_driver hold PATH MS           keeps the file PATH open, shared with nobody, for MS
//                                     milliseconds; prints "held" once it is open
//   gui_driver new-runtime            has the fake engine announce a newer runtime
//   gui_driver send WINDOW MESSAGE WPARAM
//                                     sends the message numbered MESSAGE with WPARAM (both
//                                     numbers, 0x for hex) and no lParam to that window
//                                     ("main", "tray") and returns once it was handled
//
// The driver is aware of display scaling, so sizes are device pixels.
//
// Exit code 0 when the step succeeded, 1 when it did not, 2 for bad usage.

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "config/facts.h"

namespace {

namespace facts = talvane::facts;

constexpr UINT tray_callback = WM_APP + 1;
constexpr WORD tray_icon_id = 1;
// Not every mingw-w64 header defines it.
constexpr UINT notify_select = WM_USER;    // NIN_SELECT

std::string utf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring wide(const char* text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), size);
  return out;
}

template <class Check>
bool wait_for(DWORD limit_ms, Check check) {
  const ULONGLONG deadline = GetTickCount64() + limit_ms;
  for (;;) {
    if (check()) return true;
    if (GetTickCount64() > deadline) return false;
    Sleep(20);
  }
}

HWND main_window() { return FindWindowW(facts::main_window_class, nullptr); }
HWND tray_window() { return FindWindowW(facts::tray_window_class, nullptr); }
HWND popup_menu() { return FindWindowW(L"#32768", nullptr); }

HWND named_window(const std::string& name) {
  if (name == "main") return main_window();
  if (name == "tray") return tray_window();
  if (name == "session") return FindWindowW(facts::session_end_window_class, nullptr);
  return nullptr;
}

int close_window(const std::string& name) {
  HWND window = named_window(name);
  if (!window) {
    std::fprintf(stderr, "no %s window\n", name.c_str());
    return 1;
  }
  DWORD_PTR answer = 0;
  return SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_NORMAL, 10000, &answer) ? 0 : 1;
}

int show_window(DWORD limit_ms) {
  HWND window = nullptr;
  if (!wait_for(limit_ms, [&] { return (window = main_window()) != nullptr; })) {
    std::fprintf(stderr, "no main window\n");
    return 1;
  }
  RECT client{};
  GetClientRect(window, &client);
  wchar_t title[256] = {};
  GetWindowTextW(window, title, 256);
  std::printf("%d %ld %ld %s\n", IsWindowVisible(window) ? 1 : 0, client.right - client.left,
              client.bottom - client.top, utf8(title).c_str());
  return 0;
}

int wait_visible(bool visible, DWORD limit_ms) {
  const bool reached = wait_for(limit_ms, [&] {
    HWND window = main_window();
    return window && (IsWindowVisible(window) != FALSE) == visible;
  });
  return reached ? 0 : 1;
}

int wait_restored(DWORD limit_ms) {
  const bool reached = wait_for(limit_ms, [&] {
    HWND window = main_window();
    return window && IsWindowVisible(window) && !IsIconic(window);
  });
  return reached ? 0 : 1;
}

int minimize() {
  HWND window = main_window();
  if (!window || !PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0)) return 1;
  return wait_for(10000, [&] { return IsIconic(window) != FALSE; }) ? 0 : 1;
}

int moving() {
  HWND window = main_window();
  RECT rect{};
  if (!window || !GetWindowRect(window, &rect)) return 1;
  DWORD_PTR answer = 0;
  return SendMessageTimeoutW(window, WM_MOVING, WMSZ_LEFT, reinterpret_cast<LPARAM>(&rect), SMTO_NORMAL,
                             10000, &answer)
             ? 0
             : 1;
}

// A resize moves through the window's minimum size the way a drag of its
// border does.
int resize(int width, int height) {
  HWND window = main_window();
  if (!window ||
      !SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
    return 1;
  RECT client{};
  GetClientRect(window, &client);
  std::printf("%ld %ld\n", client.right - client.left, client.bottom - client.top);
  return 0;
}

UINT tray_event(const char* name) {
  struct Named {
    const char* name;
    UINT event;
  };
  static const Named events[] = {
      {"lbuttondown", WM_LBUTTONDOWN}, {"lbuttonup", WM_LBUTTONUP},
      {"select", notify_select},       {"lbuttondblclk", WM_LBUTTONDBLCLK},
      {"rbuttondown", WM_RBUTTONDOWN}, {"rbuttonup", WM_RBUTTONUP},
      {"contextmenu", WM_CONTEXTMENU}, {"keyselect", NIN_KEYSELECT},
  };
  for (const auto& named : events)
    if (std::strcmp(named.name, name) == 0) return named.event;
  return 0;
}

int post_tray(int count, char** names) {
  HWND tray = tray_window();
  if (!tray) {
    std::fprintf(stderr, "no tray window\n");
    return 1;
  }
  for (int i = 0; i < count; ++i) {
    const UINT event = tray_event(names[i]);
    if (!event) return 2;
    // The anchor: a point near the bottom right, where a taskbar would be.
    PostMessageW(tray, tray_callback, MAKEWPARAM(1500, 980), MAKELPARAM(event, tray_icon_id));
  }
  return 0;
}

// Keys posted to the menu's own window reach it whether or not it has the
// focus. Another process cannot read a menu under Wine, so items are told
// apart by what choosing them does.
int pick_from_menu(int item, DWORD limit_ms) {
  HWND popup = nullptr;
  if (!wait_for(limit_ms, [&] { return (popup = popup_menu()) && IsWindowVisible(popup); })) {
    std::fprintf(stderr, "no menu opened\n");
    return 1;
  }
  for (int i = 0; i < item; ++i) PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 0);
  return wait_for(5000, [] { return !popup_menu() || !IsWindowVisible(popup_menu()); }) ? 0 : 1;
}

int expect_no_menu(DWORD limit_ms) {
  const bool opened = wait_for(limit_ms, [] { return popup_menu() && IsWindowVisible(popup_menu()); });
  return opened ? 1 : 0;
}

int post_command(UINT command) {
  HWND tray = tray_window();
  if (!tray) return 1;
  return PostMessageW(tray, WM_COMMAND, command, 0) ? 0 : 1;
}

int print_placement() {
  HWND window = main_window();
  RECT frame{};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!window || !GetWindowRect(window, &frame) ||
      !GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor))
    return 1;
  for (const RECT& rect : {frame, monitor.rcWork})
    std::printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right, rect.bottom);
  return 0;
}

// No callback message: until the application takes the icon over, a click
// on it reaches no one.
int block_icon(DWORD limit_ms) {
  HWND tray = nullptr;
  if (!wait_for(limit_ms, [&] { return (tray = tray_window()) != nullptr; })) {
    std::fprintf(stderr, "no tray window\n");
    return 1;
  }
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = tray;
  data.uID = tray_icon_id;
  data.uFlags = NIF_ICON | NIF_TIP;
  data.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
  wcsncpy(data.szTip, L"blocker", std::size(data.szTip) - 1);
  return Shell_NotifyIconW(NIM_ADD, &data) ? 0 : 1;
}

int drop_icon() {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = tray_window();
  data.uID = tray_icon_id;
  return data.hWnd && Shell_NotifyIconW(NIM_DELETE, &data) ? 0 : 1;
}

int announce_taskbar() {
  const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  return message && PostMessageW(HWND_BROADCAST, message, 0, 0) ? 0 : 1;
}

// The ids of the processes that run the program `name`; nothing when the
// system gives no list.
std::optional<std::vector<DWORD>> processes_of(const char* name) {
  const std::wstring wanted = wide(name);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<DWORD> found;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    if (_wcsicmp(entry.szExeFile, wanted.c_str()) == 0) found.push_back(entry.th32ProcessID);
  CloseHandle(snapshot);
  return found;
}

int terminate_processes(const char* name, unsigned long code) {
  const auto found = processes_of(name);
  if (!found) return 1;
  int ended = 0;
  for (const DWORD id : *found) {
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, id)) {
      if (TerminateProcess(process, static_cast<UINT>(code))) ++ended;
      CloseHandle(process);
    }
  }
  return ended > 0 ? 0 : 1;
}

int count_processes(const char* name) {
  const auto found = processes_of(name);
  if (!found) return 1;
  std::printf("%zu\n", found->size());
  return 0;
}

HWND fake_engine_control() {
  HWND control = FindWindowW(L"FakeWebView2Control", nullptr);
  if (!control) std::fprintf(stderr, "no fake engine\n");
  return control;
}

int fail_engine(const std::string& kind) {
  struct Named {
    const char* name;
    WPARAM kind;
  };
  static const Named kinds[] = {{"browser", 0}, {"render", 1}, {"unresponsive", 2}, {"frame", 3},
                                {"gpu", 6}};
  HWND control = fake_engine_control();
  if (!control) return 1;
  for (const auto& named : kinds)
    if (kind == named.name) return PostMessageW(control, WM_APP + 1, named.kind, 0) ? 0 : 1;
  return 2;
}

int follow_link() {
  HWND control = fake_engine_control();
  return control && PostMessageW(control, WM_APP + 2, 0, 0) ? 0 : 1;
}

int announce_new_runtime() {
  HWND control = fake_engine_control();
  return control && PostMessageW(control, WM_APP + 4, 0, 0) ? 0 : 1;
}

int page_request(const std::string& what, bool gesture, const char* address, unsigned kind) {
  static const char* const requests[] = {"lead", "new-window", "scheme", "permission"};
  HWND control = fake_engine_control();
  if (!control) return 1;
  for (WPARAM request = 0; request < 4; ++request) {
    if (what != requests[request]) continue;
    const ATOM atom = GlobalAddAtomW(wide(address).c_str());
    if (!atom) return 1;
    SendMessageW(control, WM_APP + 3, request | (gesture ? 0x100 : 0) | (WPARAM{kind} << 16), atom);
    GlobalDeleteAtom(atom);
    return 0;
  }
  return 2;
}

std::wstring window_text(HWND window);

// A dialog box: a message box, or an installer's window (NSIS's is one).
// Trailing spaces aside: NSIS ends its window's title with one.
HWND dialog_box(const std::wstring& title) {
  struct Search {
    const std::wstring& title;
    HWND found;
  } search{title, nullptr};
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        auto& wanted = *reinterpret_cast<Search*>(context);
        wchar_t window_class[16] = {};
        GetClassNameW(window, window_class, 16);
        std::wstring text = window_text(window);
        text.erase(text.find_last_not_of(L' ') + 1);
        if (!IsWindowVisible(window) || std::wcscmp(window_class, L"#32770") != 0 ||
            text != wanted.title)
          return TRUE;
        wanted.found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring window_text(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

BOOL CALLBACK print_control_text(HWND control, LPARAM) {
  if (IsWindowVisible(control)) {
    const std::wstring text = window_text(control);
    if (!text.empty()) std::printf("%s\n", utf8(text).c_str());
  }
  return TRUE;
}

int show_dialog(const std::wstring& title, DWORD limit_ms) {
  HWND dialog = nullptr;
  if (!wait_for(limit_ms, [&] { return (dialog = dialog_box(title)) != nullptr; })) {
    std::fprintf(stderr, "no dialog box %s\n", utf8(title).c_str());
    return 1;
  }
  std::printf("%s\n", utf8(window_text(dialog)).c_str());
  EnumChildWindows(dialog, print_control_text, 0);
  return 0;
}

// A bitmap of 32-bit pixels of the given size, drawn by `paint` into a
// memory device context.
template <class Paint>
std::vector<std::uint32_t> drawn(int width, int height, Paint paint) {
  BITMAPINFO format{};
  format.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC canvas = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateDIBSection(canvas, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
  std::vector<std::uint32_t> pixels;
  if (bitmap) {
    HGDIOBJ previous = SelectObject(canvas, bitmap);
    paint(canvas, screen);
    GdiFlush();
    const auto* first = static_cast<const std::uint32_t*>(bits);
    pixels.assign(first, first + width * height);
    SelectObject(canvas, previous);
    DeleteObject(bitmap);
  }
  DeleteDC(canvas);
  ReleaseDC(nullptr, screen);
  return pixels;
}

std::uint64_t difference(const std::vector<std::uint32_t>& one, const std::vector<std::uint32_t>& other) {
  std::uint64_t sum = 0;
  for (std::size_t at = 0; at < one.size() && at < other.size(); ++at)
    for (int shift = 0; shift < 24; shift += 8)
      sum += static_cast<std::uint64_t>(
          std::abs(static_cast<int>((one[at] >> shift) & 0xff) - static_cast<int>((other[at] >> shift) & 0xff)));
  return sum;
}

// A message box shows its icon in a static control of the SS_ICON style.
// The icon's handle is the box's process's own, so the control is read off
// the screen and set beside each standard icon drawn here on the same
// background: the nearest one, when it is plainly nearer than the others.
int show_dialog_icon(const std::wstring& title) {
  HWND dialog = dialog_box(title);
  if (!dialog) return 1;
  HWND control = nullptr;
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM found) -> BOOL {
        wchar_t child_class[16] = {};
        GetClassNameW(child, child_class, 16);
        if (_wcsicmp(child_class, L"Static") != 0 ||
            (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON)
          return TRUE;
        *reinterpret_cast<HWND*>(found) = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&control));
  RECT where{};
  if (!control || !IsWindowVisible(control) || !GetWindowRect(control, &where)) {
    std::printf("none\n");
    return 0;
  }
  const int width = where.right - where.left;
  const int height = where.bottom - where.top;
  const auto shown = drawn(width, height, [&](HDC canvas, HDC screen) {
    BitBlt(canvas, 0, 0, width, height, screen, where.left, where.top, SRCCOPY);
  });
  const COLORREF background = RGB((shown[0] >> 16) & 0xff, (shown[0] >> 8) & 0xff, shown[0] & 0xff);
  const struct {
    LPCSTR icon;
    const char* name;
  } standard[] = {{IDI_WARNING, "warning"}, {IDI_ERROR, "error"}, {IDI_QUESTION, "question"},
                  {IDI_INFORMATION, "information"}};
  std::vector<std::pair<std::uint64_t, const char*>> distances;
  for (const auto& [icon, name] : standard) {
    const auto local = drawn(width, height, [&](HDC canvas, HDC) {
      HBRUSH fill = CreateSolidBrush(background);
      const RECT all{0, 0, width, height};
      FillRect(canvas, &all, fill);
      DeleteObject(fill);
      DrawIconEx(canvas, 0, 0, LoadIconA(nullptr, icon), width, height, 0, nullptr, DI_NORMAL);
    });
    distances.emplace_back(difference(shown, local), name);
  }
  std::sort(distances.begin(), distances.end());
  std::printf("%s\n", distances[0].first * 2 < distances[1].first ? distances[0].second : "unclear");
  return 0;
}

int answer_dialog(const std::wstring& title, WORD id) {
  HWND dialog = dialog_box(title);
  return dialog && PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0) ? 0 : 1;
}

int hold_file(const std::wstring& path, DWORD ms) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  std::printf("held\n");
  std::fflush(stdout);
  Sleep(ms);
  CloseHandle(file);
  return 0;
}

DWORD number(const char* text) { return static_cast<DWORD>(std::strtoul(text, nullptr, 10)); }

int send_message(const std::string& name, const char* message, const char* w) {
  HWND window = named_window(name);
  if (!window) {
    std::fprintf(stderr, "no %s window\n", name.c_str());
    return 1;
  }
  DWORD_PTR answer = 0;
  return SendMessageTimeoutW(window, static_cast<UINT>(std::strtoul(message, nullptr, 0)),
                             static_cast<WPARAM>(std::strtoul(w, nullptr, 0)), 0, SMTO_NORMAL, 10000,
                             &answer)
             ? 0
             : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  const std::string step = argv[1];
  if (step == "window" && argc == 3) return show_window(number(argv[2]));
  if (step == "wait-visible" && argc == 4) return wait_visible(number(argv[2]) != 0, number(argv[3]));
  if (step == "wait-restored" && argc == 3) return wait_restored(number(argv[2]));
  if (step == "minimize" && argc == 2) return minimize();
  if (step == "shrink" && argc == 2) return resize(100, 100);
  if (step == "resize" && argc == 4)
    return resize(static_cast<int>(number(argv[2])), static_cast<int>(number(argv[3])));
  if (step == "moving" && argc == 2) return moving();
  if (step == "close" && argc <= 3) return close_window(argc == 3 ? argv[2] : "main");
  if (step == "exists" && argc == 3) {
    std::printf("%d\n", named_window(argv[2]) ? 1 : 0);
    return 0;
  }
  if (step == "tray" && argc >= 3) return post_tray(argc - 2, argv + 2);
  if (step == "pick" && argc == 4) return pick_from_menu(static_cast<int>(number(argv[2])), number(argv[3]));
  if (step == "no-menu" && argc == 3) return expect_no_menu(number(argv[2]));
  if (step == "command" && argc == 3) return post_command(number(argv[2]));
  if (step == "engine-fail" && argc == 3) return fail_engine(argv[2]);
  if (step == "follow-link" && argc == 2) return follow_link();
  if (step == "page-request" && (argc == 5 || argc == 6))
    return page_request(argv[2], number(argv[3]) != 0, argv[4],
                        argc == 6 ? static_cast<unsigned>(number(argv[5])) : 0);
  if (step == "processes" && argc == 3) return count_processes(argv[2]);
  if (step == "placement" && argc == 2) return print_placement();
  if (step == "block-icon" && argc == 3) return block_icon(number(argv[2]));
  if (step == "terminate" && argc == 4) return terminate_processes(argv[2], number(argv[3]));
  if (step == "drop-icon" && argc == 2) return drop_icon();
  if (step == "taskbar-created" && argc == 2) return announce_taskbar();
  if (step == "dialog" && argc == 4) return show_dialog(wide(argv[2]), number(argv[3]));
  if (step == "dialog-icon" && argc == 3) return show_dialog_icon(wide(argv[2]));
  if (step == "hold" && argc == 4) return hold_file(wide(argv[2]), number(argv[3]));
  if (step == "answer" && argc == 4) return answer_dialog(wide(argv[2]), static_cast<WORD>(number(argv[3])));
  if (step == "send" && argc == 5) return send_message(argv[2], argv[3], argv[4]);
  if (step == "new-runtime" && argc == 2) return announce_new_runtime();
  return 2;
}
