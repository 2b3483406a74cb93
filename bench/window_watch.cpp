// window_watch: waits for a window's picture to change, or to stay still, and prints
// when (nanoseconds since the epoch, the clock of `date +%s%N`).
//
//   window_watch <window id> change [timeout ms]   first picture unlike the one at start
//   window_watch <window id> still <ms> [timeout ms]   picture unchanged for <ms>
//   window_watch <window id> pixel <x> <y> <rrggbb> to|off [timeout ms]
//                                   the point has that colour (to) / another one (off)
//
// It looks every millisecond from one process, so watching costs a few milliseconds of
// resolution and no process starts. Exit 1 on timeout, 2 on bad use or no display.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The window's whole picture, or empty when it cannot be read (closed window).
std::vector<char> Picture(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes)) return {};
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return {};
  std::vector<char> bytes(image->data,
                          image->data + static_cast<std::size_t>(image->bytes_per_line) *
                                            static_cast<std::size_t>(image->height));
  XDestroyImage(image);
  return bytes;
}

// The colour at one point of the window as 0xRRGGBB, or -1 when it cannot be read. One
// pixel per look, so watching a whole run costs the X server next to nothing.
long PixelAt(Display* display, Window window, int x, int y) {
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return -1;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return static_cast<long>(pixel & 0xFFFFFF);
}

int WatchPixel(Display* display, Window window, int argc, char** argv) {
  if (argc < 7) return 2;
  const int x = std::atoi(argv[3]);
  const int y = std::atoi(argv[4]);
  const long colour = std::strtol(argv[5], nullptr, 16);
  const bool to = std::strcmp(argv[6], "to") == 0;
  if (!to && std::strcmp(argv[6], "off") != 0) return 2;
  const long timeoutMs = argc > 7 ? std::strtol(argv[7], nullptr, 10) : 30000;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    const long now = PixelAt(display, window, x, y);
    if (now >= 0 && (now == colour) == to) {
      std::printf("%lld\n", static_cast<long long>(NowNs()));
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 1;
}

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

int Usage() {
  std::fprintf(stderr,
               "usage: window_watch <window id> change [timeout ms]\n"
               "       window_watch <window id> still <ms> [timeout ms]\n"
               "       window_watch <window id> pixel <x> <y> <rrggbb> to|off [timeout ms]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const Window window = std::strtoul(argv[1], nullptr, 0);
  const std::string mode = argv[2];
  long stillMs = 0;
  long timeoutMs = 30000;
  if (mode == "pixel") {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
      std::fprintf(stderr, "window_watch: cannot open the display\n");
      return 2;
    }
    XSetErrorHandler(IgnoreErrors);
    const int result = WatchPixel(display, window, argc, argv);
    return result == 2 ? Usage() : result;
  }
  if (mode == "change") {
    if (argc > 3) timeoutMs = std::strtol(argv[3], nullptr, 10);
  } else if (mode == "still" && argc > 3) {
    stillMs = std::strtol(argv[3], nullptr, 10);
    if (argc > 4) timeoutMs = std::strtol(argv[4], nullptr, 10);
  } else {
    return Usage();
  }

  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "window_watch: cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(IgnoreErrors);

  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::milliseconds(timeoutMs);
  std::vector<char> last = Picture(display, window);
  if (last.empty()) {
    std::fprintf(stderr, "window_watch: cannot read window %s\n", argv[1]);
    return 2;
  }
  auto lastChange = start;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<char> now = Picture(display, window);
    const auto at = std::chrono::steady_clock::now();
    if (now != last) {
      if (mode == "change") {
        std::printf("%lld\n", static_cast<long long>(NowNs()));
        return 0;
      }
      last = std::move(now);
      lastChange = at;
    } else if (mode == "still" && at - lastChange >= std::chrono::milliseconds(stillMs)) {
      std::printf("%lld\n", static_cast<long long>(NowNs()));
      return 0;
    }
  }
  return 1;
}
