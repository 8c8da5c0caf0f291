// Watches and drives the X server for the benchmark, so that nothing has to
// be added to the applications to time them:
//
//   x_probe painted LIMIT_MS   waits until a top-level window of at least
//                              400 x 300 shows the loading page (its
//                              background and the green dot) and prints the
//                              CLOCK_MONOTONIC time in µs when it was seen
//   x_probe page RRGGBB LIMIT_MS
//                              waits until such a window shows a page of
//                              that background colour with its white text
//                              drawn (the text in the window's top left,
//                              at least 80 % of the window background) and
//                              prints the times in µs when the window was
//                              first seen mapped and when it was painted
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

#include "config/facts.h"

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

constexpr Rgb background{talvane::facts::loading_background.red,
                         talvane::facts::loading_background.green,
                         talvane::facts::loading_background.blue};

bool near(Rgb a, Rgb b) {
  return std::abs(a.r - b.r) <= 3 && std::abs(a.g - b.g) <= 3 && std::abs(a.b - b.b) <= 3;
}

bool is_background(Rgb c) { return near(c, background); }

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

bool is_text(Rgb c) { return c.r >= 200 && c.g >= 200 && c.b >= 200; }

struct Count {
  long background = 0, text = 0, all = 0;
};

Count count_pixels(Display* display, const Area& area, Rgb colour) {
  Count count;
  XImage* image = XGetImage(display, DefaultRootWindow(display), area.x, area.y,
                            static_cast<unsigned>(area.width), static_cast<unsigned>(area.height),
                            AllPlanes, ZPixmap);
  if (!image) return count;
  for (int y = 0; y < area.height; ++y)
    for (int x = 0; x < area.width; ++x) {
      const Rgb c = pixel(image, x, y);
      count.background += near(c, colour) ? 1 : 0;
      count.text += is_text(c) ? 1 : 0;
    }
  count.all = static_cast<long>(area.width) * area.height;
  XDestroyImage(image);
  return count;
}

// A look at the window's top left, where the text is, comes first: the
// whole window is read only once that shows text on the background.
bool shows_page(Display* display, const Area& window, Rgb colour) {
  constexpr long text_pixels = 100;
  const Area corner{window.x, window.y, std::min(640, window.width), std::min(160, window.height)};
  const Count first = count_pixels(display, corner, colour);
  if (first.text < text_pixels || first.background * 2 < first.all) return false;
  const Count whole = count_pixels(display, window, colour);
  return whole.text >= text_pixels && whole.background * 10 >= whole.all * 8;
}

int wait_page(Display* display, const std::string& colour_text, int limit_ms) {
  const unsigned long value = std::strtoul(colour_text.c_str(), nullptr, 16);
  const Rgb colour{static_cast<int>(value >> 16 & 0xff), static_cast<int>(value >> 8 & 0xff),
                   static_cast<int>(value & 0xff)};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  long long mapped = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto window = find_main_window(display, DefaultRootWindow(display));
    if (window && !mapped) mapped = monotonic_micros();
    if (window && shows_page(display, *window, colour)) {
      std::printf("%lld %lld\n", mapped, monotonic_micros());
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::fprintf(stderr, "x_probe: no painted page within %d ms\n", limit_ms);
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
  const bool page = args.size() == 3 && args[0] == "page";
  if (!page && (args.size() != 2 || (args[0] != "painted" && args[0] != "key"))) {
    std::fprintf(stderr,
                 "usage: x_probe painted LIMIT_MS | x_probe page RRGGBB LIMIT_MS | x_probe key KEYSYM\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "x_probe: cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  const int result = page                    ? wait_page(display, args[1], std::atoi(args[2].c_str()))
                     : args[0] == "painted" ? wait_painted(display, std::atoi(args[1].c_str()))
                                            : press_key(display, args[1].c_str());
  XCloseDisplay(display);
  return result;
}
