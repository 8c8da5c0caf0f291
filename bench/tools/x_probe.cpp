// Watches and drives the X server for the benchmark, so that nothing has to
// be added to the applications to time them:
//
//   x_probe painted LIMIT_MS   waits until a top-level window of at least
//                              400 x 300 shows the loading page (its
//                              background and the green dot) and prints the
//                              CLOCK_MONOTONIC time in µs when it was seen
//   x_probe key KEYSYM         presses and releases a key through XTest and
//                              prints the time in µs once the server has it
//
// Times are CLOCK_MONOTONIC so that they compare with the fake server's
// request log and the harness's own clock.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

long long monotonic_micros() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

// Windows come and go while they are looked at; a vanished one is no error.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

struct Rgb {
  int r, g, b;
};

constexpr Rgb background{0x0b, 0x0d, 0x12};

bool is_background(Rgb c) {
  return std::abs(c.r - background.r) <= 3 && std::abs(c.g - background.g) <= 3 &&
         std::abs(c.b - background.b) <= 3;
}

// The dot's green at any point of its pulse, blended over the background.
bool is_dot(Rgb c) { return c.g > c.r + 20 && c.g > c.b && c.g > 40; }

Rgb pixel(XImage* image, int x, int y) {
  const unsigned long value = XGetPixel(image, x, y);
  return {static_cast<int>((value & image->red_mask) >> 16),
          static_cast<int>((value & image->green_mask) >> 8),
          static_cast<int>(value & image->blue_mask)};
}

struct Area {
  int x, y, width, height;
};

bool has_wm_state(Display* display, Window window) {
  static const Atom wm_state = XInternAtom(display, "WM_STATE", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0, remaining = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, window, wm_state, 0, 0, False, AnyPropertyType,
                                        &type, &format, &items, &remaining, &data);
  if (data) XFree(data);
  return status == Success && type != None;
}

// A viewable client window (one with WM_STATE, below the window manager's
// frames) large enough to be an application's main window.
std::optional<Area> find_main_window(Display* display, Window window, int depth = 0) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
  if (depth > 0 && attributes.map_state != IsViewable) return std::nullopt;
  if (depth > 0 && has_wm_state(display, window)) {
    if (attributes.width < 400 || attributes.height < 300) return std::nullopt;
    Window child = 0;
    int x = 0, y = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return Area{x, y, attributes.width, attributes.height};
  }
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return std::nullopt;
  std::optional<Area> found;
  for (unsigned i = count; i-- > 0 && !found;) found = find_main_window(display, children[i], depth + 1);
  if (children) XFree(children);
  return found;
}

// The page is painted when the middle of the window holds the dot and the
// corners of that middle, and of the window's lower half, are background.
bool shows_loading_page(Display* display, const Area& window) {
  const int width = std::min(240, window.width), height = std::min(160, window.height);
  const int left = window.x + (window.width - width) / 2;
  const int top = window.y + (window.height - height) / 2;
  XImage* middle = XGetImage(display, DefaultRootWindow(display), left, top,
                             static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                             ZPixmap);
  if (!middle) return false;
  int dot = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) dot += is_dot(pixel(middle, x, y)) ? 1 : 0;
  const bool corners = is_background(pixel(middle, 0, 0)) &&
                       is_background(pixel(middle, width - 1, 0)) &&
                       is_background(pixel(middle, 0, height - 1)) &&
                       is_background(pixel(middle, width - 1, height - 1));
  XDestroyImage(middle);
  if (dot < 20 || !corners) return false;
  for (const int x : {window.x + 8, window.x + window.width - 9}) {
    XImage* spot = XGetImage(display, DefaultRootWindow(display), x,
                             window.y + window.height - 9, 1, 1, AllPlanes, ZPixmap);
    if (!spot) return false;
    const bool plain = is_background(pixel(spot, 0, 0));
    XDestroyImage(spot);
    if (!plain) return false;
  }
  return true;
}

int wait_painted(Display* display, int limit_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    const auto window = find_main_window(display, DefaultRootWindow(display));
    if (window && shows_loading_page(display, *window)) {
      std::printf("%lld\n", monotonic_micros());
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::fprintf(stderr, "x_probe: no painted loading page within %d ms\n", limit_ms);
  return 1;
}

int press_key(Display* display, const char* name) {
  const KeySym symbol = XStringToKeysym(name);
  const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
  if (code == 0) {
    std::fprintf(stderr, "x_probe: unknown key %s\n", name);
    return 2;
  }
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  XSync(display, False);
  std::printf("%lld\n", monotonic_micros());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() != 2 || (args[0] != "painted" && args[0] != "key")) {
    std::fprintf(stderr, "usage: x_probe painted LIMIT_MS | x_probe key KEYSYM\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "x_probe: cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  const int result =
      args[0] == "painted" ? wait_painted(display, std::atoi(args[1].c_str())) : press_key(display, args[1].c_str());
  XCloseDisplay(display);
  return result;
}
